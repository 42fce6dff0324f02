// The kernel's socket table as the relay reads it, and the send that learns nobody listens.
#include "platform/udp_sockets.h"
#include "tests/support/other_account_socket.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

// Binding to port 0 lets the system choose a free port. The probe closes when the function
// returns, so the number belongs to a port that nobody listens on any more.
quint16 closed_port()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

TEST(UdpSockets, OwnersOfBoundSockets)
{
    struct Case {
        QHostAddress bound;
        QHostAddress target;
        bool found;
    };
    const QHostAddress loopback6 = QHostAddress::LocalHostIPv6;
    const Case cases[] = {
        { QHostAddress::LocalHost, QHostAddress::LocalHost, true },
        { QHostAddress::AnyIPv4, QHostAddress::LocalHost, true },
        { QHostAddress::Any, QHostAddress::LocalHost, true }, // dual stack
        { QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost, false },
        { loopback6, loopback6, true },
        { QHostAddress::LocalHost, loopback6, false },
    };
    for (const Case& c : cases) {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(c.bound, 0)) << c.bound.toString().toStdString();
        const QList<AccountId> owners = udp_socket_owners(c.target, socket.localPort());
        EXPECT_EQ(owners, c.found ? QList<AccountId> { current_account() } : QList<AccountId>())
            << c.bound.toString().toStdString() << " -> " << c.target.toString().toStdString();
    }
    EXPECT_TRUE(udp_socket_owners(QHostAddress::LocalHost, closed_port()).isEmpty());
}

TEST(UdpSockets, AnotherAccountsSocketIsNamed)
{
    // Port 0 means that the socket could not be opened under the other account, and the test is
    // then skipped.
    OtherAccountSocket other(0);
    if (other.port() == 0)
        GTEST_SKIP() << "needs root to hold a socket as another account";
    EXPECT_EQ(udp_socket_owners(QHostAddress::LocalHost, other.port()),
        QList<AccountId> { *account_named(QStringLiteral("nobody")) });
    EXPECT_EQ(account_text(*account_named(QStringLiteral("nobody"))), QStringLiteral("nobody"));
    // Unknown and empty names must give no account, not a default one.
    EXPECT_FALSE(account_named(QStringLiteral("no-such-account-here")));
    EXPECT_FALSE(account_named(QString()));
}

TEST(UdpSockets, SendLearnsThatNobodyListensOnLoopback)
{
    // A refusal can be seen because the sending socket is connected: Linux then reports the ICMP
    // "port unreachable" answer as an error on that socket. The last check uses 70000 bytes,
    // beyond the 65507 that fit in one UDP datagram over IPv4.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    EXPECT_EQ(send_connected_datagram(QHostAddress::LocalHost, peer.localPort(), "one"), UdpSendResult::Sent);
    ASSERT_TRUE(peer.waitForReadyRead(5000));
    EXPECT_EQ(peer.receiveDatagram().data(), QByteArray("one"));
    EXPECT_EQ(
        send_connected_datagram(QHostAddress::LocalHost, closed_port(), "lost"), UdpSendResult::Refused);
    EXPECT_EQ(
        send_connected_datagram(QHostAddress::LocalHostIPv6, closed_port(), "lost"), UdpSendResult::Refused);
    // Larger than a datagram can be: the system's error, not a refusal.
    EXPECT_THROW(send_connected_datagram(QHostAddress::LocalHost, peer.localPort(), QByteArray(70000, 'x')),
        std::runtime_error);
}
