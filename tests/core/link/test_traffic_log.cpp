/*
 * Tests the traffic log, which writes each labelled block of bytes as one entry appended to a
 * single file. An entry is a label, a byte count and the bytes in hex, encoded as UTF-16 with no
 * byte order mark. Log appends exactly what FormatEntry returns for the same arguments, and it
 * creates missing folders on the way. Once the file is larger than kSizeCap, the next Log deletes
 * it and starts a new file. A folder that cannot be made or a file another program holds costs
 * only that entry, and no exception is thrown.
 */
#include "link/TrafficLog.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>

using namespace kel;
using kel::test::ReadFileBytes;
using kel::test::TempDir;

namespace {

// Widens ASCII to UTF-16LE by following each byte with a zero byte, so 'A' becomes 41 00; only
// ASCII input maps correctly this way.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

const std::uint8_t kRequest[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

TEST(TrafficLog, EntryBytesAreUtf16WithoutBom) {
    TempDir dir;
    TrafficLog log(dir / "sub" / "modbusdll.log");
    log.Log("Send", kRequest, sizeof(kRequest));
    const std::uint8_t crc[] = {0xA5};
    log.Log("CRC Error", crc, 1);
    // Each entry starts with CRLF, then the label and "[N bytes]" and CRLF, then every byte as two
    // upper-case hex digits and a space, then CRLF, so 8 bytes give 24 hex characters.
    EXPECT_EQ(ReadFileBytes(log.FilePath()),
              Utf16("\r\nSend [8 bytes]\r\n01 03 00 00 00 01 84 0A \r\n"
                    "\r\nCRC Error [1 bytes]\r\nA5 \r\n"));
    EXPECT_EQ(TrafficLog::FormatEntry("Received", nullptr, 0),
              Utf16("\r\nReceived [0 bytes]\r\n\r\n"));
}

TEST(TrafficLog, StartsAfreshOnlyOnceLargerThanOneMebibyte) {
    TempDir dir;
    const auto file = dir / "modbusdll.log";
    TrafficLog log(file);
    const std::string entry = TrafficLog::FormatEntry("Send", kRequest, sizeof(kRequest));

    // Exactly 1 MiB stays; the entry makes it larger.
    std::ofstream(file, std::ios::binary) << std::string(TrafficLog::kSizeCap, 'x');
    // The file is exactly kSizeCap bytes here, which is not larger than the cap, so this entry is
    // appended behind the filler.
    log.Log("Send", kRequest, sizeof(kRequest));
    EXPECT_EQ(std::filesystem::file_size(file), TrafficLog::kSizeCap + entry.size());

    // Now larger than the cap: the next entry deletes the file first and starts a new one.
    log.Log("Send", kRequest, sizeof(kRequest));
    EXPECT_EQ(ReadFileBytes(file), entry);
}

TEST(TrafficLog, FailuresAreSilent) {
    TempDir dir;
    // The log's folder is a file: nothing can be written, nothing is thrown.
    std::ofstream(dir / "blocker") << "x";
    // The log's folder cannot be created because a regular file already has that name.
    TrafficLog blocked(dir / "blocker" / "modbusdll.log");
    blocked.Log("Send", kRequest, sizeof(kRequest));
    EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "modbusdll.log"));

    // Held by another program: the entry is dropped, the file is left as it was.
    const auto file = dir / "held.log";
    std::ofstream(file) << "";
#ifdef _WIN32
    // Opened without sharing, as the log itself opens it.
    const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
#else
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock is only advisory, so the zero size checked below shows that the log tries the same
    // exclusive lock and returns without waiting when it is taken.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
#endif
    TrafficLog held(file);
    held.Log("Send", kRequest, sizeof(kRequest));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
#ifdef _WIN32
    ::CloseHandle(h);
#else
    ::close(fd);
#endif
    // Once the lock is released, the same object writes again, so a dropped entry leaves no
    // lasting failure state.
    held.Log("Send", kRequest, sizeof(kRequest));
    EXPECT_GT(std::filesystem::file_size(file), 0u);
}

#ifdef _WIN32
TEST(TrafficLog, DefaultPathIsWhereFieldEngineersLook) {
    EXPECT_EQ(TrafficLog::DefaultPath(), std::filesystem::path(L"c:\\modbusdll.log"));
}
#else
TEST(TrafficLog, DefaultPathFollowsXdgStateHome) {
    {
        kel::test::ScopedEnv env("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(TrafficLog::DefaultPath(), "/srv/state/Halvex/Kelbridge/modbusdll.log");
    }
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and
    // HOME/.local/state is used instead.
    kel::test::ScopedEnv env("XDG_STATE_HOME", "relative/ignored");
    kel::test::ScopedEnv home("HOME", "/home/eng");
    EXPECT_EQ(TrafficLog::DefaultPath(), "/home/eng/.local/state/Halvex/Kelbridge/modbusdll.log");
}
#endif

} // namespace
