#pragma once
// Fresh state for a widget test: a temporary config folder (XDG_CONFIG_HOME, so the per-user
// store starts empty; on Windows the store's registry branch emptied), a temporary folder for projects, and scripted message boxes that record
// what was asked. Create one at the start of each test function (or in init()).

#include "common/MessageBoxes.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

namespace kel {

class GuiTestEnv {
public:
    GuiTestEnv();
    ~GuiTestEnv();
    GuiTestEnv(const GuiTestEnv&) = delete;
    GuiTestEnv& operator=(const GuiTestEnv&) = delete;

    QString ConfigDir() const { return m_config.path(); }
    QString ProjectsDir() const { return m_projects.path(); }
    ScriptedMessageBoxes& Boxes() { return *m_boxes; }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_projects;
    QByteArray m_oldXdg;
    bool m_hadXdg = false;
    ScriptedMessageBoxes* m_boxes = nullptr; // owned by MessageBoxes::Instance()
};

// Runs `drive` on the next modal dialog once it is up; call it before the command that opens it.
void OnNextDialog(std::function<void(QWidget*)> drive);

// The first descendant whose "ctrlId" is id, cast to T; nullptr when there is none.
template <typename T> T* FindById(QWidget* root, int id);

} // namespace kel

#include "common/LocalizerAdapters.h"

template <typename T> T* kel::FindById(QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}
