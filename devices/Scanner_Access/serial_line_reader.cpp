/*
 * Reads scans from a serial gun on the caller's own thread, without one of its own. readLine()
 * alternates between taking a finished line from m_lines and filling it from the device until the
 * deadline. A lost device is closed at once and reopened from within readLine().
 */
#include "devices/Scanner_Access/serial_line_reader.h"

#include "devices/Scanner_Access/daily_log_hook.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

SerialLineReader::~SerialLineReader()
{
    close();
}

int SerialLineReader::open(const std::string& path)
{
    close();
    m_path = path;
    const int error = openDevice();
    // Only a device that opened once is reopened by readLine(); after a failed open the caller
    // must open again.
    m_wanted = error == 0;
    return error;
}

int SerialLineReader::openDevice()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    // Raw mode: no line editing, echo or 4096-byte canonical line limit between gun and reader.
    termios tio{};
    if (::isatty(fd) && ::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            return error;
        }
    }
    m_fd = fd;
    return 0;
}

void SerialLineReader::dropDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The start of a scan cut off by the unplug must not be joined to the first scan after it.
    m_lines.clear();
}

void SerialLineReader::close()
{
    dropDevice();
    m_wanted = false;
    m_gone = false;
}

int SerialLineReader::readLine(char* buffer, int size, int waitMs)
{
    if (!buffer || size <= 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    for (;;) {
        // One chunk may hold several scans, so stored lines go out before the device is touched.
        if (const int n = m_lines.take(buffer, size); n > 0)
            return n;
        if (m_fd < 0 && m_wanted && openDevice() == 0 && m_gone) {
            m_gone = false;
            write_daily_log(QStringLiteral(u"扫描枪已插回：") + QString::fromStdString(m_path));
        }
        if (m_fd < 0) {
            // Sleeps out the wait, so a host reading in a loop does not spin while the gun is
            // away. The next call tries the device again.
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        if (!fillFromDevice(deadline))
            return m_lines.take(buffer, size);
    }
}

// Reads what the device has, waiting until the deadline; false once the time is up.
bool SerialLineReader::fillFromDevice(Clock::time_point deadline)
{
    // The cast cuts towards zero, so a deadline passed by under a millisecond gives 0 and waitMs 0
    // still polls once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0)
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    if (pfd.revents & POLLIN) {
        char chunk[4096];
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            m_lines.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
    }
    // End of file, a read error or a hang-up: the gun is gone until it can be opened again.
    dropDevice();
    m_gone = true;
    write_daily_log(QStringLiteral(u"扫描枪已拔出：") + QString::fromStdString(m_path));
    // True although nothing was read: readLine() goes round again and tries to reopen within the
    // same call.
    return true;
}
