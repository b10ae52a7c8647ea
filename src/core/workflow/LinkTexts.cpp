/*
 * Turns what the link reports about a port, and its numeric results, into sentences from the
 * language file. Each function looks up a key in the localizer and fills its placeholders through
 * FormatText. PortProblemText checks the access facts first, then the kind of problem, then falls
 * back to the link's own reason. LinePortProblem picks among PortLostText, PortProblemText and two
 * fixed hints by link result, and LinkResultWord gives the short word for any result.
 */
#include "workflow/LinkTexts.h"

#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/LinkResult.h"
#include "link/ModbusLink.h"
#include "platform/NetEndpoint.h"

namespace kel {

namespace {

// "3" for 3000 ms, "0.5" for 500 ms.
std::string Seconds(int ms) {
    // Whole seconds are shown without a fraction: 3000 ms gives "3".
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000);
    // Only tenths are kept, cut rather than rounded: 1250 ms gives 1 and 250 / 100 = 2, so "1.2";
    // 500 ms gives "0.5".
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

} // namespace

std::string PortProblemText(const PieLang::PieLocalizer& loc, const LinkOpenFailure& failure) {
    // A port of 0 or below means no open failed, and the empty text lets callers show nothing.
    if (failure.port <= 0)
        return {};
    const std::string port = PortLabel(failure.port, failure.device, failure.deviceGiven);
    const SerialAccess& access = failure.access;
    // The group cases come before the switch, so a denied port with a known group gets this advice
    // whatever problem is set; a user who has already joined the group only needs to log in again.
    if (access.denied && !access.group.empty() && access.joinedSinceLogin)
        return FormatText(loc.GetExtString("port-denied-relogin"),
                          {port, access.user, access.group});
    // This key takes five arguments, with the user and the group each given twice.
    if (access.denied && !access.group.empty())
        return FormatText(loc.GetExtString("port-denied-group"),
                          {port, access.group, access.user, access.user, access.group});
    auto say = [&](const char* key, std::initializer_list<FormatArg> args) {
        return FormatText(loc.GetExtString(key), args);
    };
    // Each case fills the port label, plus the detail, target or timeout that its key expects.
    switch (failure.problem) {
    case LinkOpenProblem::kDenied:
        return say("port-denied", {port});
    case LinkOpenProblem::kNoDevice:
        return say("port-why-no-device", {port});
    case LinkOpenProblem::kNotFound:
        return say("port-why-not-found", {port});
    case LinkOpenProblem::kBusy:
        return say("port-why-busy", {port});
    case LinkOpenProblem::kBadSetting:
        return say("port-why-bad-setting", {port});
    case LinkOpenProblem::kNotSerial:
        return say("port-why-not-serial", {port});
    case LinkOpenProblem::kBadEndpoint:
        return say("port-why-bad-endpoint", {port, failure.detail});
    case LinkOpenProblem::kUnknownHost:
        return say("port-why-unknown-host", {port, failure.target});
    case LinkOpenProblem::kRefused:
        return say("port-why-refused", {port, failure.target});
    case LinkOpenProblem::kNoAnswer:
        return say("port-why-no-answer", {port, failure.target, Seconds(failure.connectTimeoutMs)});
    case LinkOpenProblem::kUnreachable:
        return say("port-why-unreachable", {port, failure.target});
    // kOther leaves the switch for the fallback below.
    case LinkOpenProblem::kOther:
        break;
    }
    // Only a denial that named no group and had no specific problem gets here.
    if (access.denied)
        return say("port-denied", {port});
    // Words only the system has (an errno text): the link's own sentence, inside ours.
    return say("port-open-failed", {failure.reason});
}

std::string PortLostText(const PieLang::PieLocalizer& loc, const LinkPortLoss& loss) {
    if (loss.port <= 0)
        return {};
    // A network port is not unplugged: its connection was closed.
    const char* key = IsNetEndpoint(loss.device) ? "port-lost-network" : "port-lost";
    return FormatText(loc.GetExtString(key), {PortLabel(loss.port, loss.device, loss.deviceGiven)});
}

std::string LinePortProblem(const PieLang::PieLocalizer& loc, int linkResult,
                            const LinkOpenFailure& failure, const LinkPortLoss& loss) {
    // Results other than these four have no line text and give an empty string.
    switch (linkResult) {
    case MB_PORT_LOST:
        return PortLostText(loc, loss);
    case MB_ERR_OPEN_FAILED:
        return PortProblemText(loc, failure);
    case MB_LINE_ECHO_FAULT:
        return loc.GetExtString("echo-fault-hint");
    case MB_LINE_NO_ECHO:
        return loc.GetExtString("no-echo-hint");
    default:
        return {};
    }
}

std::string LinkResultWord(const PieLang::PieLocalizer& loc, int result) {
    // Device exceptions are checked first, so their code fills one shared phrase instead of a key
    // of its own.
    if (IsDeviceException(result))
        return FormatText(loc.GetExtString("traffic-result-exception"), {result});
    // The key is built from the number, so result 3 looks up "traffic-result-3"; an empty lookup
    // falls back to the unknown phrase with the number.
    const std::string word = loc.GetExtString("traffic-result-" + std::to_string(result));
    return word.empty() ? FormatText(loc.GetExtString("traffic-result-unknown"), {result}) : word;
}

} // namespace kel
