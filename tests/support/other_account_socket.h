#pragma once
// A UDP socket on 127.0.0.1 held by another account ("nobody") in a child process, as a second
// user's program on the same PC would hold it. Needs root; the child stays until destroyed.
#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class OtherAccountSocket {
public:
    static constexpr int kReadyMs = 5000;

    // Binds 127.0.0.1:port (0: a free port); sends the datagram to 127.0.0.1:target when given.
    OtherAccountSocket(quint16 port, const QByteArray& datagram = {}, quint16 target = 0)
    {
        const passwd* account = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
        if (!account || ::pipe(m_pipe) != 0)
            return;
        const uid_t uid = account->pw_uid;
        const gid_t gid = account->pw_gid;
        m_child = ::fork();
        if (m_child == 0)
            child(uid, gid, port, datagram, target);
        ::close(m_pipe[1]);
        pollfd ready { m_pipe[0], POLLIN, 0 };
        quint16 bound = 0;
        if (m_child > 0 && ::poll(&ready, 1, kReadyMs) == 1
            && ::read(m_pipe[0], &bound, sizeof bound) == sizeof bound)
            m_port = bound;
    }
    ~OtherAccountSocket()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_pipe[0] >= 0)
            ::close(m_pipe[0]);
    }
    OtherAccountSocket(const OtherAccountSocket&) = delete;
    OtherAccountSocket& operator=(const OtherAccountSocket&) = delete;

    // 0 when the socket could not be made (not root, no such account).
    quint16 port() const { return m_port; }
    // Whether a datagram reached the socket so far.
    bool received() const
    {
        pollfd any { m_pipe[0], POLLIN, 0 };
        return m_port != 0 && ::poll(&any, 1, 0) == 1;
    }

private:
    [[noreturn]] void child(uid_t uid, gid_t gid, quint16 port, const QByteArray& datagram, quint16 target)
    {
        ::close(m_pipe[0]);
        // The kernel names the account that made the socket: it is made after the switch.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            ::_exit(1);
        const quint16 bound = ntohs(local.sin_port);
        if (::write(m_pipe[1], &bound, sizeof bound) != sizeof bound)
            ::_exit(1);
        if (target != 0) {
            sockaddr_in to = local;
            to.sin_port = htons(target);
            ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof to);
        }
        char buffer[2048];
        // Each datagram that arrives is told to the parent by one byte.
        for (;;) {
            if (::recv(fd, buffer, sizeof buffer, 0) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (::write(m_pipe[1], "R", 1) != 1)
                break;
        }
        ::_exit(0);
    }

    int m_pipe[2] { -1, -1 };
    pid_t m_child = -1;
    quint16 m_port = 0;
};
