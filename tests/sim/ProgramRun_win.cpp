#include "ProgramRun.h"

#include <string>
#include <thread>
#include <utility>

#include <windows.h>

namespace kel::test {

namespace {

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// One argument as the C runtime of the started program splits its command line: quoted when
// it holds a blank or a quote, a quote escaped with a backslash, and the backslashes before a
// quote (or before the closing quote) doubled.
std::wstring Quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// Reads a pipe to its end on a thread of its own, so neither output can fill up and stall the
// program while the other is read.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe) : m_pipe(pipe), m_thread([this] { Run(); }) {}
    ~PipeReader() {
        if (m_thread.joinable())
            m_thread.join();
        ::CloseHandle(m_pipe);
    }
    std::string Take() {
        m_thread.join();
        return std::move(m_text);
    }

private:
    void Run() {
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(m_pipe, buf, sizeof(buf), &n, nullptr) && n > 0)
            m_text.append(buf, n);
    }
    HANDLE m_pipe;
    std::string m_text;
    std::thread m_thread;
};

// Sets environment variables ("NAME=value") of this process for the lifetime of the object:
// a started program inherits them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& settings) {
        for (const auto& s : settings) {
            const auto eq = s.find('=');
            const std::wstring name = Widen(s.substr(0, eq));
            std::wstring old(32767, L'\0');
            const DWORD n = ::GetEnvironmentVariableW(name.c_str(), &old[0], 32767);
            m_saved.push_back({name, n > 0 && n < 32767, old.substr(0, n)});
            ::SetEnvironmentVariableW(name.c_str(), Widen(s.substr(eq + 1)).c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& s : m_saved)
            ::SetEnvironmentVariableW(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
    }

private:
    struct Saved {
        std::wstring name;
        bool had;
        std::wstring value;
    };
    std::vector<Saved> m_saved;
};

} // namespace

ProgramResult RunProgram(std::vector<std::string> args, const std::vector<std::string>& env) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0))
        return {};
    if (!::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        ::CloseHandle(outRead);
        ::CloseHandle(outWrite);
        return {};
    }
    // Only the program's ends are inherited.
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine;
    for (const auto& a : args)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quote(Widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD startError = 0;
    {
        ScopedEnvironment environment(env);
        const std::wstring program = Widen(args.at(0));
        // Wine, busy with other tests' processes, now and then refuses a start it grants a moment
        // later; the tests are about the program's answers, not about that.
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt > 0)
                ::Sleep(200);
            started = ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                       nullptr, nullptr, &startup, &process);
            if (!started)
                startError = ::GetLastError();
        }
    }
    // The program holds its own ends now: the readers see the end of the output when it ends.
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    PipeReader out(outRead), err(errRead);
    ProgramResult r;
    if (!started) {
        out.Take();
        r.err = "RunProgram: the program did not start, error " + std::to_string(startError);
        return r;
    }
    const DWORD waited = ::WaitForSingleObject(process.hProcess, 10000);
    const bool ended = waited == WAIT_OBJECT_0;
    if (!ended) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    const bool gotCode = ended && ::GetExitCodeProcess(process.hProcess, &code);
    if (gotCode)
        r.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    r.out = out.Take();
    r.err = err.Take();
    // Say why there is no exit code, so a failing test shows the cause instead of a bare -1.
    if (!ended)
        r.err += waited == WAIT_TIMEOUT
                     ? "\nRunProgram: killed after 10 s"
                     : "\nRunProgram: waiting failed, error " + std::to_string(::GetLastError());
    else if (!gotCode)
        r.err += "\nRunProgram: no exit code, error " + std::to_string(::GetLastError());
    return r;
}

} // namespace kel::test
