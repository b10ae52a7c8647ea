#pragma once
// What the link reports about its ports, said in the user's language with what to check: a port
// that could not be opened (a missing adapter, another program holding it, a network endpoint
// that refuses or does not answer, ...) and a device that went away while in use. Every front
// end that talks to people through the language file says it the same way.

#include <string>

namespace kel {

namespace PieLang {
class PieLocalizer;
}
struct LinkOpenFailure;
struct LinkPortLoss;

// Why a port could not be opened and what to check. A device this user may not open names the
// group to join and how (or says that logging in again is enough). Empty when no open has
// failed.
std::string PortProblemText(const PieLang::PieLocalizer& loc, const LinkOpenFailure& failure);
// That the port's device went away, naming the port and its device. Empty when none went away.
std::string PortLostText(const PieLang::PieLocalizer& loc, const LinkPortLoss& loss);
// What a link result says of the line beyond its few words, for the output: a port that could not
// be opened (PortProblemText of failure), a device that went away (PortLostText of loss), an echo
// that differed (what to check) or that did not come (the port's echo setting); empty for any
// other result.
std::string LinePortProblem(const PieLang::PieLocalizer& loc, int linkResult,
                            const LinkOpenFailure& failure, const LinkPortLoss& loss);
// A link result in a few words ("no reply", "checksum error", "exception 2", ...).
std::string LinkResultWord(const PieLang::PieLocalizer& loc, int result);

} // namespace kel
