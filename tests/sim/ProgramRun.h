#pragma once
// Runs one of the programs as an engineer would: a real process, its output and exit code.

#include <string>
#include <vector>

namespace kel::test {

struct ProgramResult {
    int exitCode = -1; // -1: did not start, killed, or ended by a signal
    std::string out;
    std::string err;
};

// Runs args[0] with the other arguments and the extra environment settings ("NAME=value");
// killed if it runs longer than 10 s.
ProgramResult RunProgram(std::vector<std::string> args, const std::vector<std::string>& env = {});

// Environment settings that make `locale` ("zh_CN.UTF-8") a POSIX program's user-interface
// language whatever the machine running the test has set: the variables that would take
// precedence over LANG are emptied. (A Windows program asks the system instead.)
inline std::vector<std::string> UiLanguageEnv(const std::string& locale) {
    return {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=" + locale};
}

} // namespace kel::test
