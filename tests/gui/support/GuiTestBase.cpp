#include "support/GuiTestBase.h"

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

namespace kel {

GuiTestEnv::GuiTestEnv() {
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    auto boxes = std::make_unique<ScriptedMessageBoxes>();
    m_boxes = boxes.get();
    MessageBoxes::Install(std::move(boxes));
}

GuiTestEnv::~GuiTestEnv() {
    MessageBoxes::Install(nullptr);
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
