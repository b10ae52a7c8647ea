#include "stations/WorkflowSupport.h"

#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/ModbusLink.h"
#include "platform/NetEndpoint.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "workflow/StationTexts.h"

namespace kel {

QString TipText(const CKelToolView& view, const char* key) {
    return ToQ(TipText(view.Localizer(), key));
}

QString TipText(const CKelToolView& view, const char* key, int number) {
    return ToQ(TipText(view.Localizer(), key, number));
}

QString SpeText(const CKelToolView& view, const char* key) {
    return ToQ(view.Localizer().GetSpeString(key));
}

QMessageBox::StandardButton AskUser(CKelToolView& view, MessageBoxes::Icon icon,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    QString caption = MessageCaption();
    if (caption.isEmpty())
        caption = ToQ(view.Localizer().GetAppTitle());
    return MessageBoxes::Instance().Show(&view, icon, caption, text, buttons, defaultButton);
}

CCmdModBus* EngineOf(const CKelToolView& view) {
    return view.Project() ? view.Project()->Engine() : nullptr;
}

bool IsLive(const CKelToolView& view, const CQorDataBase* station) {
    return view.Project() && view.Project()->IsLiveStation(station);
}

namespace {

// "COM3 (/dev/ttyUSB0)", or "COM3" when the port had no device.
std::string PortLabel(int port, const std::string& device) {
    std::string label = "COM" + std::to_string(port);
    if (!device.empty())
        label += " (" + device + ")";
    return label;
}

} // namespace

std::string PortProblemText(const PieLang::PieLocalizer& loc, const LinkOpenFailure& failure) {
    if (failure.port <= 0)
        return {};
    const std::string port = PortLabel(failure.port, failure.device);
    const SerialAccess& access = failure.access;
    if (access.denied && !access.group.empty() && access.joinedSinceLogin)
        return FormatText(loc.GetExtString("port-denied-relogin"),
                          {port, access.user, access.group});
    if (access.denied && !access.group.empty())
        return FormatText(loc.GetExtString("port-denied-group"),
                          {port, access.group, access.user, access.user, access.group});
    if (access.denied)
        return FormatText(loc.GetExtString("port-denied"), {port});
    return FormatText(loc.GetExtString("port-open-failed"), {failure.reason});
}

std::string PortLostText(const PieLang::PieLocalizer& loc, const LinkPortLoss& loss) {
    if (loss.port <= 0)
        return {};
    // A network port is not unplugged: its connection was closed.
    const char* key = IsNetEndpoint(loss.device) ? "port-lost-network" : "port-lost";
    return FormatText(loc.GetExtString(key), {PortLabel(loss.port, loss.device)});
}

} // namespace kel
