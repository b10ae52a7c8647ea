#pragma once
// A program running in the background while a test talks to it (POSIX): its output as it comes,
// signals, and its exit.

#include "ProgramRun.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kel::test {

class RunningProgram {
public:
    // Starts args[0] with the other arguments and the extra environment ("NAME=value").
    RunningProgram(std::vector<std::string> args, const std::vector<std::string>& env = {});
    ~RunningProgram(); // kills the program if it still runs
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    // The first line on stdout not yet taken, without its newline; "" when none came within ms.
    std::string ReadLine(int ms = 5000);
    // Waits until stderr holds text; false when it did not within ms.
    bool WaitForErr(const std::string& text, int ms = 5000);
    void Signal(int signal);
    // Waits for the end (killed after ms) and gives the exit code with stdout and stderr as far
    // as ReadLine has not taken them.
    ProgramResult Wait(int ms = 10000);

private:
    void Pump(int ms); // reads what the pipes hold, waiting up to ms for something

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outText;
    std::string m_errText;
};

} // namespace kel::test
