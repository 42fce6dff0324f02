#pragma once
// A scanner gun played through a pseudo-terminal: what the test writes to the master side arrives
// at the slave device that Scanner_Access reads.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyGun {
public:
    PtyGun()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // Raw from the start, so nothing written before the library opens the device is edited.
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ~PtyGun() { unplug(); }
    PtyGun(const PtyGun&) = delete;
    PtyGun& operator=(const PtyGun&) = delete;

    const QString& slavePath() const { return m_slavePath; }

    void write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("pseudo-terminal write failed");
            done += n;
        }
    }

    // The gun pulled out: the device goes away.
    void unplug()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
