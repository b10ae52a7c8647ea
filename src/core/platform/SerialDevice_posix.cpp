#include "platform/SerialDevice.h"

#include "platform/PortOptions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__) && defined(TIOCGRS485)
#define KEL_KERNEL_RS485 1 // the kernel's RS-485 mode (struct serial_rs485)
#else
#define KEL_KERNEL_RS485 0
#endif

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

bool SpeedOf(int baud, speed_t& speed) {
    switch (baud) {
    case 1200:
        speed = B1200;
        return true;
    case 2400:
        speed = B2400;
        return true;
    case 4800:
        speed = B4800;
        return true;
    case 9600:
        speed = B9600;
        return true;
    case 19200:
        speed = B19200;
        return true;
    case 38400:
        speed = B38400;
        return true;
    case 57600:
        speed = B57600;
        return true;
    case 115200:
        speed = B115200;
        return true;
    default:
        return false;
    }
}

bool SizeOf(int dataBits, tcflag_t& size) {
    switch (dataBits) {
    case 5:
        size = CS5;
        return true;
    case 6:
        size = CS6;
        return true;
    case 7:
        size = CS7;
        return true;
    case 8:
        size = CS8;
        return true;
    default:
        return false; // 4 data bits: no POSIX port can do it
    }
}

SerialError Fail(SerialError::Kind kind, int code, const std::string& text) {
    SerialError e;
    e.kind = kind;
    e.systemCode = code;
    e.text = text;
    return e;
}

SerialError FromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Fail(SerialError::kNotFound, err, "no such device");
    case EACCES:
    case EPERM:
        return Fail(SerialError::kDenied, err, "permission denied");
    case EBUSY:
    case EWOULDBLOCK:
        return Fail(SerialError::kBusy, err, "device is in use by another program");
    case ENOTTY:
        return Fail(SerialError::kNotSerial, err, "not a serial device");
    default:
        return Fail(SerialError::kOther, err, std::strerror(err));
    }
}

const tcflag_t kCheckedFlags = CSIZE | PARENB | PARODD | CSTOPB;

// A pseudo-terminal has no line: it takes any setting and keeps 8 bits without parity, so its
// report says nothing about what the other side would see.
// USB adapters of the FTDI kind hold received bytes back for their latency timer (often 16 ms)
// before passing them on, which every reply would pay. Low latency asks the driver to pass them
// on at once (ftdi_sio sets the timer to 1 ms). A driver that does not know the request, or
// refuses it, leaves the port as it was: never a reason to fail the open.
void AskLowLatency(int fd) {
#if defined(__linux__)
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
#else
    (void)fd;
#endif
}

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143; // the kernel's pty slave majors
}

#if KEL_KERNEL_RS485
SerialError Rs485Refused(Rs485Mode mode, int code, const std::string& why) {
    return Fail(SerialError::kRs485Refused, code,
                std::string("the driver does not take RS-485 mode (") + Rs485ModeName(mode) +
                    "): " + why);
}
#endif

} // namespace

struct SerialDevice::Impl {
    int fd = -1;
    bool lost = false;
#if KEL_KERNEL_RS485
    // The driver's RS-485 setting from before the open, put back on close: the mode belongs to
    // the UART and outlives the descriptor, and the next program on the port (a console, another
    // master with its own adapter) must find the port as it was.
    bool rs485Kept = false;
    serial_rs485 rs485{};
#endif
};

namespace {

// What a write or read on a device that was unplugged or hung up fails with.
bool GoneErrno(int e) {
    return e == EIO || e == ENXIO || e == ENODEV || e == EPIPE;
}

#if KEL_KERNEL_RS485
// Sets the kernel's RS-485 mode on an open port and gives the driver's setting from before. A
// driver that refuses, or reports back that it did not take the mode, fails with the reason and
// keeps its setting.
bool SetRs485(int fd, const Rs485Setting& setting, serial_rs485& kept, SerialError& error);
#endif

} // namespace

SerialDevice::SerialDevice() : m_impl(std::make_unique<Impl>()) {}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::IsOpen() const {
    return m_impl->fd >= 0;
}

bool SerialDevice::Lost() const {
    return m_impl->lost;
}

void SerialDevice::Close() {
    if (m_impl->fd < 0)
        return;
    // The exclusive mode belongs to the tty, not to this descriptor: it would outlive the close
    // while anyone else (a pseudo-terminal's owner) still holds the device, and refuse our own
    // next open. The flock() goes with the descriptor.
    ::ioctl(m_impl->fd, TIOCNXCL);
#if KEL_KERNEL_RS485
    if (m_impl->rs485Kept)
        ::ioctl(m_impl->fd, TIOCSRS485, &m_impl->rs485);
    m_impl->rs485Kept = false;
#endif
    ::close(m_impl->fd);
    m_impl->fd = -1;
    m_impl->lost = false;
}

bool SerialDevice::Open(const std::string& path, const SerialLine& line, SerialError& error) {
    Close();
    error = SerialError();

    // Non-blocking: every wait below is a poll() with a deadline, and open() must not hang on a
    // modem line waiting for carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = FromErrno(errno);
        // A refusal is nearly always a group the user is not in: say which, and the fix.
        if (error.kind == SerialError::kDenied) {
            error.access = CheckSerialAccess(path);
            error.text = SerialDeniedAdvice(path, error.access);
        }
        return false;
    }
    bool exclusive = false;
    auto fail = [&](const SerialError& e) {
        if (exclusive)
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        error = e;
        return false;
    };

    // Exclusive use: the lock refuses every other opener that locks too, this process and root
    // included; TIOCEXCL then refuses any later open of the tty (except by root). The lock comes
    // first, so a refused opener never touches the exclusive mode of the one holding the port.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(FromErrno(errno));
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(FromErrno(errno));
    exclusive = true;

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail(FromErrno(errno));

    speed_t speed;
    tcflag_t size;
    const SerialError badSetting =
        Fail(SerialError::kInvalidParameter, EINVAL, "line setting not supported by the port");
    if (!SpeedOf(line.baud, speed) || !SizeOf(line.dataBits, size))
        return fail(badSetting);
    // One and a half stop bits exist only on Windows ports.
    if (line.stopBits != 0 && line.stopBits != 2)
        return fail(badSetting);
    if (line.parity < 0 || line.parity > 2)
        return fail(badSetting);

    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (line.parity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (line.parity == 2)
        tio.c_cflag |= PARENB;
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // Input parity checking goes with parity, as usual for a port with parity. A byte that
    // fails it reads as 0, which the frame checks catch anyway; a pseudo-terminal, which drops
    // PARENB, keeps the flag, and that is how the simulator sees that parity was asked for.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (line.parity != 0)
        tio.c_iflag |= INPCK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // The C library reports EINVAL when the driver dropped the parity or data-bit setting; a
    // pseudo-terminal always does (see IsPseudoTerminal), which is no fault of the settings.
    const bool pty = IsPseudoTerminal(fd);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 && !(errno == EINVAL && pty))
        return fail(errno == EINVAL ? badSetting : FromErrno(errno));

    // The kernel accepts a change when any part of it took effect; a driver that cannot do the
    // rest shows it only in what it reports back.
    termios back{};
    if (::tcgetattr(fd, &back) != 0)
        return fail(FromErrno(errno));
    if ((!pty && (back.c_cflag & kCheckedFlags) != (tio.c_cflag & kCheckedFlags)) ||
        ::cfgetospeed(&back) != speed)
        return fail(badSetting);

    if (!pty)
        AskLowLatency(fd);
    // Last, so that nothing fails after it: a port whose mode was set is either open or has its
    // old mode back.
    if (line.rs485.mode != Rs485Mode::kOff) {
#if KEL_KERNEL_RS485
        SerialError refused;
        if (!SetRs485(fd, line.rs485, m_impl->rs485, refused))
            return fail(refused);
        m_impl->rs485Kept = true;
#else
        // Only Linux has the kernel's RS-485 mode; elsewhere the adapter must switch by itself.
        return fail(Fail(SerialError::kRs485Refused, ENOTSUP,
                         "RS-485 mode is not available on this system"));
#endif
    }
    ::tcflush(fd, TCIOFLUSH);
    m_impl->fd = fd;
    return true;
}

#if KEL_KERNEL_RS485
namespace {

bool SetRs485(int fd, const Rs485Setting& setting, serial_rs485& kept, SerialError& error) {
    if (::ioctl(fd, TIOCGRS485, &kept) != 0) {
        // ENOTTY: the driver has no RS-485 mode at all (a pseudo-terminal, most USB adapters).
        error = Rs485Refused(setting.mode, errno, std::strerror(errno));
        return false;
    }
    serial_rs485 wanted = kept;
    const bool onSend = setting.mode == Rs485Mode::kRtsOnSend;
    wanted.flags |= SER_RS485_ENABLED;
    wanted.flags &= ~(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
    wanted.flags |= onSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
    wanted.delay_rts_before_send = static_cast<__u32>(std::max(0, setting.delayBeforeSendMs));
    wanted.delay_rts_after_send = static_cast<__u32>(std::max(0, setting.delayAfterSendMs));
    if (::ioctl(fd, TIOCSRS485, &wanted) != 0) {
        error = Rs485Refused(setting.mode, errno, std::strerror(errno));
        return false;
    }
    // The serial core makes a setting the driver cannot do into one it can and reports success
    // (a driver with only one RTS polarity flips the flags). The delays it may clamp to what the
    // UART can time: that still switches the transceiver, so only the mode is checked.
    serial_rs485 back{};
    const bool read = ::ioctl(fd, TIOCGRS485, &back) == 0;
    const std::uint32_t want = onSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
    const std::uint32_t other = onSend ? SER_RS485_RTS_AFTER_SEND : SER_RS485_RTS_ON_SEND;
    if (!read || !(back.flags & SER_RS485_ENABLED) || !(back.flags & want) ||
        (back.flags & other)) {
        const int code = read ? EINVAL : errno;
        ::ioctl(fd, TIOCSRS485, &kept);
        std::string why;
        if (!read)
            why = std::strerror(code);
        else if (!(back.flags & SER_RS485_ENABLED))
            why = "it left RS-485 mode off";
        else
            why = std::string("it took ") +
                  Rs485ModeName((back.flags & SER_RS485_RTS_ON_SEND) ? Rs485Mode::kRtsOnSend
                                                                     : Rs485Mode::kRtsAfterSend) +
                  " instead";
        error = Rs485Refused(setting.mode, code, why);
        return false;
    }
    return true;
}

} // namespace
#endif

void SerialDevice::Purge() {
    if (m_impl->fd >= 0 && ::tcflush(m_impl->fd, TCIOFLUSH) != 0 && GoneErrno(errno))
        m_impl->lost = true;
}

bool SerialDevice::Write(const std::uint8_t* data, std::size_t count) {
    const int fd = m_impl->fd;
    if (fd < 0)
        return false;
    const long long deadline =
        NowMs() + kWriteTotalConstantMs + kWriteTotalPerByteMs * static_cast<long long>(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (GoneErrno(errno))
                m_impl->lost = true;
            return false;
        }
        const long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_impl->lost = true;
            return false;
        }
    }
    return true;
}

int SerialDevice::Read(std::uint8_t* buffer, std::size_t count, const ReadDone& done,
                       TimePoint from, int maxWaitMs) {
    using std::chrono::milliseconds;
    const int fd = m_impl->fd;
    if (fd < 0)
        return -1;
    // The time-outs count from `from` when it lies ahead; bytes that come before it are read
    // as they come, as if they had waited in the driver's queue until then.
    const ReadDeadlines deadlines(from, count, maxWaitMs);
    TimePoint lastByte = deadlines.start;
    std::size_t got = 0;
    while (got < count) {
        const TimePoint now = Clock::now();
        const TimePoint deadline = deadlines.With(got, lastByte);
        if (now >= deadline)
            break;
        // Rounded up: a wait of less than 1 ms must not become a busy loop.
        const auto waitMs = std::chrono::ceil<milliseconds>(deadline - now).count();
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(waitMs));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        if (r == 0)
            continue; // the deadline is checked at the top
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer + got, count - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                lastByte = Clock::now();
                if (done && done(got))
                    break;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        // Hang-up or error: the device went away (an unplugged adapter, a closed peer). A hung-up
        // terminal reports itself readable and then reads as end of file.
        m_impl->lost = true;
        return got > 0 ? static_cast<int>(got) : -1;
    }
    return static_cast<int>(got);
}

} // namespace kel
