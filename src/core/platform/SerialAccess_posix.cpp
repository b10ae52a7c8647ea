#include "platform/SerialAccess.h"

#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

std::string UserName(uid_t uid, gid_t* primaryGroup) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    if (primaryGroup)
        *primaryGroup = found->pw_gid;
    return found->pw_name;
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}

// Whether this process holds the group now (its effective or a supplementary group).
bool SessionHasGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

// Whether the group database lists the user in the group.
bool DatabaseHasMember(const std::string& user, gid_t primary, gid_t gid) {
    if (user.empty())
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

} // namespace

SerialAccess CheckSerialAccess(const std::string& path) {
    SerialAccess access;
    // The real user's rights, as open() by this process would meet them.
    if (::access(path.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM))
        return access; // allowed, or absent (which is not a matter of permission)
    access.denied = true;
    gid_t primary = 0;
    access.user = UserName(::getuid(), &primary);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return access;
    // Only a group that may both read and write the device is worth joining.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || SessionHasGroup(st.st_gid))
        return access;
    access.group = GroupName(st.st_gid);
    if (!access.group.empty())
        access.joinedSinceLogin = DatabaseHasMember(access.user, primary, st.st_gid);
    return access;
}

} // namespace kel
