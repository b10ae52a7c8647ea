#pragma once
// Whether this user may open a serial device, and when not, what would give access. On Debian a
// serial adapter belongs to the group dialout; a user outside it is refused, and the usual fix
// (join the group, log in again) is what the user needs to be told rather than a bare refusal.
// On Windows there is no such rule: a port is always reported as allowed here.

#include <string>

namespace kel {

struct SerialAccess {
    // The device exists and this process may not open it for reading and writing.
    bool denied = false;
    // The group that may read and write the device, when this user is not in it for this login:
    // joining it (and logging in again) would give access. Empty when that would not help.
    std::string group;
    // The user is already a member of `group` in the group database, but this login session
    // began before the user joined it: logging out and in again is all that is needed.
    bool joinedSinceLogin = false;
    // The user's login name, for the advice.
    std::string user;
};

SerialAccess CheckSerialAccess(const std::string& path);

// The advice for people, in English (the command line, the link's open failure): what the
// refusal means and how to fix it.
std::string SerialDeniedAdvice(const std::string& path, const SerialAccess& access);

} // namespace kel
