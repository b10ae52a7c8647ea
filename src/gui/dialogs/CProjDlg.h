#pragma once
// The New Project dialog (resource 314, language section "ProjDlg"): name, place and description
// of a new project. On OK the project's folder (place + name) exists and holds no project file
// yet, and the place is remembered (RecentProjPath) for the next new project. It writes no
// project file; the caller makes "<folder>/<name>.kelproj".

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kel {

class CAppContext;
namespace PieLang {
class PieLocalizer;
}

class CProjDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdCancel = 2,
        kIdNameLabel = 1031,
        kIdName = 1032,
        kIdPathLabel = 1033,
        kIdPath = 1034,
        kIdDescriptionLabel = 1035,
        kIdDescription = 1036,
        kIdBrowse = 1037,
    };
    static constexpr int kMaxText = 128;

    CProjDlg(CAppContext& context, const PieLang::PieLocalizer& localizer, QWidget* parent);

    // After OK: the trimmed name, the project folder without a trailing separator, and the
    // description as typed. Native paths in UTF-8.
    std::string Name() const { return m_name; }
    std::string Path() const { return m_path; }
    std::string Description() const { return m_description; }
    // The folder in which the project folder is made, with one trailing separator.
    std::string BaseFolder() const { return m_baseFolder; }

    // Whether the name is acceptable as a project name (also used by Save Project As, which
    // does not require a name): none of \ / : * ? " < > | and no dot in front.
    static bool IsValidProjectName(const QString& name);

    void accept() override;

private:
    void OnNameChanged();
    void OnBrowse();
    void Refuse(const char* key, QWidget* focus, bool selectName);

    CAppContext& m_context;
    const PieLang::PieLocalizer& m_localizer;
    QLineEdit* m_nameEdit;
    QLineEdit* m_pathEdit;
    QPlainTextEdit* m_descriptionEdit;
    QPushButton* m_browse;

    std::string m_baseFolder;
    std::string m_name;
    std::string m_path;
    std::string m_description;
};

} // namespace kel
