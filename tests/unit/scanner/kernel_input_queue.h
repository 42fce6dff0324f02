#pragma once
// The kernel's evdev client queue in front of a gun's event node, which the test makes a FIFO:
// 64 records, of which a reader sees only whole packets (up to a SYN_REPORT); when the 64th
// record comes while the reader has not taken the others, everything unread is dropped and the
// reader gets SYN_DROPPED and the newest record (drivers/input/evdev.c, __pass_event). The FIFO
// is the queue's readable part: records dropped there are read out by the test itself.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

class KernelInputQueue {
public:
    static constexpr size_t kRecords = 64; // EVDEV_BUF_PACKETS 8 x 8 records for a keyboard

    // Turns the node file into a FIFO; the reader must open it with O_NONBLOCK.
    explicit KernelInputQueue(const QString& nodeFile)
    {
        const QByteArray path = QFile::encodeName(nodeFile);
        ::unlink(path.constData());
        if (::mkfifo(path.constData(), 0600) != 0)
            throw std::runtime_error("no FIFO for the gun");
        // Read and write: the test drains what the kernel would drop, and opening never blocks.
        m_fifo = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fifo < 0)
            throw std::runtime_error("FIFO not opened");
    }
    ~KernelInputQueue() { ::close(m_fifo); }
    KernelInputQueue(const KernelInputQueue&) = delete;
    KernelInputQueue& operator=(const KernelInputQueue&) = delete;

    // One key report: the key event and its SYN_REPORT.
    void key(uint16_t code, int value)
    {
        pass(event(EV_KEY, code, value));
        pass(event(EV_SYN, SYN_REPORT, 0));
    }

    int overflows() const { return m_overflows; }

private:
    static input_event event(uint16_t type, uint16_t code, int value)
    {
        timeval now{};
        ::gettimeofday(&now, nullptr);
        input_event e{};
        e.input_event_sec = now.tv_sec;
        e.input_event_usec = now.tv_usec;
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }

    size_t unread() const
    {
        int bytes = 0;
        ::ioctl(m_fifo, FIONREAD, &bytes);
        return static_cast<size_t>(bytes) / sizeof(input_event);
    }

    void pass(const input_event& e)
    {
        if (unread() + m_packet.size() + 1 >= kRecords) {
            // Full: the unread records go, SYN_DROPPED and the newest stay, readable at the next report.
            QByteArray discard(static_cast<int>(kRecords * sizeof(input_event)), '\0');
            while (::read(m_fifo, discard.data(), discard.size()) > 0) {
            }
            m_packet = {event(EV_SYN, SYN_DROPPED, 0), e};
            m_packet.front().input_event_sec = e.input_event_sec;
            m_packet.front().input_event_usec = e.input_event_usec;
            ++m_overflows;
        } else {
            m_packet.push_back(e);
        }
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            const auto* bytes = reinterpret_cast<const char*>(m_packet.data());
            const size_t size = m_packet.size() * sizeof(input_event);
            if (::write(m_fifo, bytes, size) != static_cast<ssize_t>(size))
                throw std::runtime_error("FIFO write failed");
            m_packet.clear();
        }
    }

    int m_fifo = -1;
    std::vector<input_event> m_packet; // records after the last SYN_REPORT, not readable yet
    int m_overflows = 0;
};
