#include "support/GuiTestBase.h"

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#ifdef _WIN32
#include "platform/RegistryUserStore.h"

#include <windows.h>
#endif

namespace kel {

namespace {

// Windows keeps the per-user store in the registry, one branch for every program run: a test
// starts and leaves it empty. The widget tests take turns with it (RESOURCE_LOCK in CMake).
void ClearRegistryStore() {
#ifdef _WIN32
    const std::string branch = RegistryUserStore::kDefaultBranch;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(branch.begin(), branch.end()).c_str());
#endif
}

} // namespace

GuiTestEnv::GuiTestEnv() {
    ClearRegistryStore();
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    auto boxes = std::make_unique<ScriptedMessageBoxes>();
    m_boxes = boxes.get();
    MessageBoxes::Install(std::move(boxes));
}

GuiTestEnv::~GuiTestEnv() {
    MessageBoxes::Install(nullptr);
    ClearRegistryStore();
    if (m_hadXdg)
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void OnNextDialog(std::function<void(QWidget*)> drive) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            drive(w);
        }
    });
    timer->start();
}

} // namespace kel
