/*
 * Runs a child program with its standard output and error on two pipes, and collects what it
 * writes into two buffers while a test waits on it. Pump is the only reader. It polls both pipes
 * and appends what it reads; on end of file it closes that pipe and sets its descriptor to -1.
 * ReadLine, WaitForErr and Wait each call Pump in 20 ms steps until their condition holds or their
 * deadline passes. Wait reaps the child and sets the pid to -1, so the destructor only kills a
 * child that was never waited for.
 */
#include "RunningProgram.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kel::test {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

RunningProgram::RunningProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0)
        return;
    // If the second pipe fails, the first pipe's two ends are closed before returning, and no
    // child is forked.
    if (::pipe(errPipe) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    // Prepared before the fork: the child only calls what is safe after it.
    std::vector<std::string> envCopy = env;
    // argv points into the strings of the by-value args, which outlive execv; execv needs the
    // trailing nullptr.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    // In the child the write ends become descriptors 1 and 2. If execv returns, _exit(127) ends
    // the child without running the parent's exit handlers.
    if (m_pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        for (auto& e : envCopy)
            ::putenv(e.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closed its write ends above, so each read end reaches end of file once the child
    // exits; without that, Pump's zero read would never come.
    m_out = outPipe[0];
    m_err = errPipe[0];
}

// SIGKILL and then waitpid, so a child still running when the object dies is both stopped and
// reaped.
RunningProgram::~RunningProgram() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            ::close(fd);
}

void RunningProgram::Pump(int ms) {
    // A pipe already closed has descriptor -1, which poll skips. A timeout or an error returns
    // with nothing read.
    pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0)
        return;
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts as well, so a hung-up pipe is read once more; that read returns 0 and
        // closes it.
        if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        // At most 4096 bytes per pipe per call; the rest waits for the next Pump.
        const ssize_t n = ::read(p[i].fd, buf, sizeof(buf));
        if (n > 0) {
            (i == 0 ? m_outText : m_errText).append(buf, static_cast<std::size_t>(n));
        } else {
            ::close(p[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
}

std::string RunningProgram::ReadLine(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The output "ab\ncd" returns "ab" and keeps "cd" buffered. With no full line by the deadline
    // or end of file, "" is returned and the partial text stays.
    while (m_outText.find('\n') == std::string::npos && m_out >= 0 && Clock::now() < deadline)
        Pump(20);
    const auto nl = m_outText.find('\n');
    if (nl == std::string::npos)
        return "";
    std::string line = m_outText.substr(0, nl);
    m_outText.erase(0, nl + 1);
    return line;
}

bool RunningProgram::WaitForErr(const std::string& text, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (m_errText.find(text) == std::string::npos && m_err >= 0 && Clock::now() < deadline)
        Pump(20);
    // The matched text is not removed from the buffer, so a later call can match it again.
    return m_errText.find(text) != std::string::npos;
}

void RunningProgram::Signal(int signal) {
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

ProgramResult RunningProgram::Wait(int ms) {
    ProgramResult r;
    if (m_pid <= 0)
        return r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while ((m_out >= 0 || m_err >= 0) && Clock::now() < deadline)
        Pump(20);
    // Any pipe still open at the deadline means the child is killed, so the blocking waitpid below
    // returns.
    if (m_out >= 0 || m_err >= 0)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // A child ended by a signal, including the SIGKILL above, reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = m_outText;
    r.err = m_errText;
    return r;
}

} // namespace kel::test
