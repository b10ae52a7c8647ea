#include "platform/SerialDevice.h"

#include <thread>

#include <windows.h>

namespace kel {

namespace {

SerialError FromWin32(DWORD code) {
    SerialError e;
    e.systemCode = static_cast<int>(code);
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        e.kind = SerialError::kNotFound;
        e.text = "no such device";
        break;
    case ERROR_ACCESS_DENIED: // what a COM port held by another program answers
    case ERROR_SHARING_VIOLATION:
        e.kind = SerialError::kBusy;
        e.text = "device is in use by another program";
        break;
    case ERROR_INVALID_PARAMETER:
        e.kind = SerialError::kInvalidParameter;
        e.text = "line setting not supported by the port";
        break;
    default:
        e.kind = SerialError::kOther;
        e.text = "the port could not be opened or configured (error " + std::to_string(code) + ")";
        break;
    }
    return e;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

} // namespace

struct SerialDevice::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int boundMs = -1; // the total read time-out the port holds now; -1: the fixed time-outs
    bool lost = false;

    // Records a failed port call whose error says the device is no longer there: USB serial
    // drivers answer calls on an unplugged adapter with one of these.
    void Failed(DWORD error) {
        switch (error) {
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_ACCESS_DENIED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_HANDLE:
            lost = true;
            break;
        default:
            break;
        }
    }
};

namespace {

COMMTIMEOUTS FixedTimeouts() {
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = SerialDevice::kReadIntervalMs;
    t.ReadTotalTimeoutMultiplier = SerialDevice::kReadTotalPerByteMs;
    t.ReadTotalTimeoutConstant = SerialDevice::kReadTotalConstantMs;
    t.WriteTotalTimeoutMultiplier = SerialDevice::kWriteTotalPerByteMs;
    t.WriteTotalTimeoutConstant = SerialDevice::kWriteTotalConstantMs;
    return t;
}

} // namespace

SerialDevice::SerialDevice() : m_impl(std::make_unique<Impl>()) {}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::IsOpen() const {
    return m_impl->handle != INVALID_HANDLE_VALUE;
}

bool SerialDevice::Lost() const {
    return m_impl->lost;
}

void SerialDevice::Close() {
    if (m_impl->handle == INVALID_HANDLE_VALUE)
        return;
    ::SetCommMask(m_impl->handle, 0);
    ::CloseHandle(m_impl->handle);
    m_impl->handle = INVALID_HANDLE_VALUE;
    m_impl->lost = false;
}

bool SerialDevice::Open(const std::string& path, const SerialLine& line, SerialError& error) {
    Close();
    error = SerialError();
    // Windows has no RS-485 mode of the driver's: adapters for it switch by themselves.
    if (line.rs485.mode != Rs485Mode::kOff) {
        error.kind = SerialError::kRs485Refused;
        error.systemCode = ERROR_NOT_SUPPORTED;
        error.text = "RS-485 mode is not available on this system";
        return false;
    }

    // No sharing: a port another program holds answers ERROR_ACCESS_DENIED.
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = FromWin32(::GetLastError());
        return false;
    }
    auto fail = [&](DWORD code) {
        ::CloseHandle(h);
        error = FromWin32(code);
        return false;
    };

    DCB dcb;
    ::ZeroMemory(&dcb, sizeof(dcb));
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(h, &dcb))
        return fail(::GetLastError());
    // Only these four; flow control, fParity, DTR and RTS stay as the driver reported them.
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);
    dcb.StopBits = static_cast<BYTE>(line.stopBits);
    if (!::SetCommState(h, &dcb))
        return fail(::GetLastError());
    if (!::SetupComm(h, kInputQueueBytes, kOutputQueueBytes))
        return fail(::GetLastError());

    COMMTIMEOUTS t = FixedTimeouts();
    if (!::SetCommTimeouts(h, &t))
        return fail(0);

    m_impl->handle = h;
    m_impl->boundMs = -1;
    return true;
}

void SerialDevice::Purge() {
    if (m_impl->handle == INVALID_HANDLE_VALUE)
        return;
    DWORD errors = 0;
    COMSTAT status;
    if (!::ClearCommError(m_impl->handle, &errors, &status))
        m_impl->Failed(::GetLastError());
    ::PurgeComm(m_impl->handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool SerialDevice::Write(const std::uint8_t* data, std::size_t count) {
    if (m_impl->handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The port's write time-outs bound this call.
    if (::WriteFile(m_impl->handle, data, static_cast<DWORD>(count), &written, nullptr))
        return true;
    m_impl->Failed(::GetLastError());
    return false;
}

// One synchronous ReadFile: the port time-outs end it. The driver cannot look at the bytes, so
// an exception reply is noticed by the caller when the 100 ms gap after it has ended the read.
// The port's time-outs count from the ReadFile, so it starts at `from`; a bound replaces the
// total time-out for as long as it is asked for (the port keeps it between reads, so a run of
// bounded reads costs one SetCommTimeouts).
int SerialDevice::Read(std::uint8_t* buffer, std::size_t count, const ReadDone&, TimePoint from,
                       int maxWaitMs) {
    if (m_impl->handle == INVALID_HANDLE_VALUE)
        return -1;
    std::this_thread::sleep_until(from);
    // A total time-out of 0 with a multiplier of 0 would switch the total limit off.
    const int bound = maxWaitMs < 0 ? -1 : (maxWaitMs < 1 ? 1 : maxWaitMs);
    if (bound != m_impl->boundMs) {
        COMMTIMEOUTS t = FixedTimeouts();
        if (bound >= 0) {
            t.ReadTotalTimeoutMultiplier = 0;
            t.ReadTotalTimeoutConstant = static_cast<DWORD>(bound);
        }
        if (!::SetCommTimeouts(m_impl->handle, &t)) {
            m_impl->Failed(::GetLastError());
            return -1;
        }
        m_impl->boundMs = bound;
    }
    DWORD got = 0;
    if (!::ReadFile(m_impl->handle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
        m_impl->Failed(::GetLastError());
        return -1;
    }
    return static_cast<int>(got);
}

} // namespace kel
