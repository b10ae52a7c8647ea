// A serial device this user may not open: the refusal says which group would give access and
// how to join it, from the access check through the serial layer to the link's open failure.
// The refusals are real: as root the checks run in a child process that has dropped to the
// unprivileged user "nobody" (root is never refused), otherwise on a file of our own with no
// permissions at all.

#include "link/ModbusLink.h"
#include "platform/SerialAccess.h"
#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kel {
namespace {

namespace fs = std::filesystem;

// A folder anyone may pass through, with device stand-ins of the given mode and group.
class DeviceFolder {
public:
    DeviceFolder() {
        char name[] = "/tmp/kel-access-XXXXXX";
        m_dir = ::mkdtemp(name);
        ::chmod(m_dir.c_str(), 0755);
    }
    ~DeviceFolder() { fs::remove_all(m_dir); }
    std::string Make(const std::string& name, mode_t mode, gid_t group) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path).put('x');
        EXPECT_EQ(::chown(path.c_str(), ::getuid(), group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

private:
    std::string m_dir;
};

// Runs checks in a child process as the user nobody; what failed comes back through a pipe.
std::string AsNobody(const std::function<std::string()>& checks) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return "no user nobody";
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string failed;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0)
            failed = "could not become nobody";
        else
            failed = checks();
        if (!failed.empty() && ::write(pipeEnds[1], failed.data(), failed.size()) < 0)
            ::_exit(2);
        ::_exit(failed.empty() ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the child did not end normally";
    return WEXITSTATUS(status) == 0 ? std::string() : out;
}

std::string Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos ? std::string()
                                                : "\"" + text + "\" lacks \"" + part + "\"\n";
}

TEST(SerialAccess, AGroupDeviceNamesTheGroupAndTheFix) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    DeviceFolder dir;
    const std::string adapter = dir.Make("ttyUSB0", 0660, dialout->gr_gid);
    const std::string rootOnly = dir.Make("ttyS9", 0600, 0);
    const std::string open = dir.Make("ttyOpen", 0666, 0);

    const std::string failed = AsNobody([&] {
        std::string why;
        const SerialAccess access = CheckSerialAccess(adapter);
        if (!access.denied || access.group != "dialout" || access.joinedSinceLogin ||
            access.user != "nobody")
            why += "the check of the adapter: denied " + std::to_string(access.denied) +
                   ", group \"" + access.group + "\", user \"" + access.user + "\"\n";
        // The serial layer's refusal carries the advice.
        SerialDevice device;
        SerialError error;
        if (device.Open(adapter, SerialLine(), error) || error.kind != SerialError::kDenied)
            why += "the adapter opened or failed otherwise: " + error.text + "\n";
        why += Contains(error.text, "group dialout");
        why += Contains(error.text, "sudo adduser nobody dialout");
        why += Contains(error.text, "log in again");
        // So does the link's open failure, with the facts a front end words in its language.
        ModbusLinkConfig config;
        config.resolvePort = [&](int, std::string& path, std::string&) {
            path = adapter;
            return true;
        };
        config.logPath = "/dev/null";
        ModbusLink link(config);
        if (link.ModbusOpen(3, 19200, 8, 0, 0, 0, 1, 100) != MB_ERR_OPEN_FAILED)
            why += "the link opened the adapter\n";
        const LinkOpenFailure failure = link.LastOpenFailure();
        why += Contains(failure.reason, "COM3 (" + adapter + "): permission denied");
        if (!failure.access.denied || failure.access.group != "dialout")
            why += "the link's failure lacks the group\n";
        // A device only its owner may use: no group to join.
        const SerialAccess owned = CheckSerialAccess(rootOnly);
        if (!owned.denied || !owned.group.empty())
            why += "the owner's device names group \"" + owned.group + "\"\n";
        why += Contains(SerialDeniedAdvice(rootOnly, owned), "ask the administrator");
        if (CheckSerialAccess(open).denied)
            why += "a device open to all was refused\n";
        if (CheckSerialAccess(adapter + "-absent").denied)
            why += "an absent device counts as refused\n";
        return why;
    });
    EXPECT_EQ(failed, "");
}

TEST(SerialAccess, ADeviceWithoutRightsIsRefused) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root is never refused";
    DeviceFolder dir;
    const std::string none = dir.Make("ttyNone", 0000, ::getgid());
    const SerialAccess access = CheckSerialAccess(none);
    EXPECT_TRUE(access.denied);
    EXPECT_EQ(access.group, ""); // the group has no rights either: joining it would not help
    SerialDevice device;
    SerialError error;
    EXPECT_FALSE(device.Open(none, SerialLine(), error));
    EXPECT_EQ(error.kind, SerialError::kDenied);
    EXPECT_NE(error.text.find("ask the administrator"), std::string::npos) << error.text;
}

TEST(SerialAccess, AdviceForEachCase) {
    SerialAccess joinIt{true, "dialout", false, "anna"};
    EXPECT_EQ(SerialDeniedAdvice("/dev/ttyUSB0", joinIt),
              "permission denied: /dev/ttyUSB0 belongs to the group dialout, which anna is not "
              "in; add the user to it (sudo adduser anna dialout) and log in again");
    SerialAccess joined{true, "dialout", true, "anna"};
    EXPECT_EQ(SerialDeniedAdvice("/dev/ttyUSB0", joined),
              "permission denied: anna has joined the group dialout, which may use "
              "/dev/ttyUSB0, since logging in; log out and in again");
    SerialAccess noGroup{true, "", false, "anna"};
    EXPECT_EQ(SerialDeniedAdvice("/dev/ttyS0", noGroup),
              "permission denied: ask the administrator for read and write access to /dev/ttyS0");
}

} // namespace
} // namespace kel
