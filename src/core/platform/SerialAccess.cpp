#include "platform/SerialAccess.h"

namespace kel {

// Picks the most specific advice: a group already joined needs only a new login, a group not
// joined needs the user added to it, and no group leaves only asking the administrator.
std::string SerialDeniedAdvice(const std::string& path, const SerialAccess& access) {
    const std::string user = access.user.empty() ? std::string("this user") : access.user;
    if (!access.group.empty() && access.joinedSinceLogin)
        return "permission denied: " + user + " has joined the group " + access.group +
               ", which may use " + path + ", since logging in; log out and in again";
    if (!access.group.empty()) {
        // Uses "$USER" in the shell command when the login name is unknown.
        const std::string name = access.user.empty() ? std::string("$USER") : access.user;
        return "permission denied: " + path + " belongs to the group " + access.group + ", which " +
               user + " is not in; add the user to it (sudo adduser " + name + " " + access.group +
               ") and log in again";
    }
    return "permission denied: ask the administrator for read and write access to " + path;
}

} // namespace kel
