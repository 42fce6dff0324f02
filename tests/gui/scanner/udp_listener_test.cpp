// The UDP listener: the ports it tries, and the one command it obeys.
#include "quillon/scanner/relay_cipher.h"
#include "quillon/scanner/udp_datagram.h"
#include "tests/gui/scanner/relay_fixture.h"
#include "platform/udp_sockets.h"
#include "quillon/shell/log_file.h"
#include "tests/support/other_account_socket.h"
#include "tests/support/test_folders.h"
#include "tests/unit/scanner/log_reader.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace {

// The key in force when the settings name no UdpKey: windows built without one accept datagrams
// under it, while relayKeyAndPeerComeFromTheSettings() shows it refused once UdpKey holds another
// value.
const QByteArray kKey("qhfpz");

// Occupies a loopback port for as long as the returned socket lives. The bind is exclusive, so the
// listener cannot share the port; a null result means that the port could not be had, and the
// caller decides whether that fails or skips the test.
std::unique_ptr<QUdpSocket> take_port(int port)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress))
        return nullptr;
    return socket;
}

// Counts the proxy lookups of every socket while it is the application's factory.
class CountingProxyFactory : public QNetworkProxyFactory {
public:
    // The counter belongs to the test, because Qt takes ownership of an installed factory and the
    // test reads the count after that factory has been removed.
    explicit CountingProxyFactory(int* count) : count_(count) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        ++*count_;
        // Answering with a direct connection counts the lookup without changing where the datagram
        // goes.
        return {QNetworkProxy::NoProxy};
    }

private:
    int* count_;
};

} // namespace

// Drives a real window, built from the given settings by makeWindow(). Tests reach the command
// handling in two ways: they call udpSvrUDPRead() with a chosen sender address and port, or they
// send a datagram to the port bound by ActiveUdp() and run the event loop until it has been read.
// FSessionEnding tells whether the command was obeyed. Key, text, sender address and, on loopback,
// the account behind the sending socket all have to be right, so a test of one condition must
// satisfy the others.
class UdpListenerTest : public QObject, RelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { bindMakerLibraries(); }
    // Runs after each data row as well, so the next window does not meet the listener of the
    // previous one.
    void cleanup() { window.reset(); }

    void bindsTheFirstFreeOfTenPorts_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("expected"); // offset from the base, -1: no listener
        QTest::newRow("first free") << 0 << 0;
        QTest::newRow("first taken") << 1 << 100;
        // Candidates lie 100 apart: with base to base + 800 blocked, the tenth and last one, base
        // + 900, is bound.
        QTest::newRow("nine taken") << 9 << 900;
        QTest::newRow("all ten taken") << 10 << -1;
    }
    void bindsTheFirstFreeOfTenPorts()
    {
        QFETCH(int, taken);
        QFETCH(int, expected);
        const int base = free_base_port();
        const QByteArray ini = "[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n";
        makeWindow(ini);
        // The blockers have to outlive ActiveUdp(), since destroying one frees its port for the
        // listener.
        std::vector<std::unique_ptr<QUdpSocket>> blockers;
        for (int i = 0; i < taken; ++i) {
            blockers.push_back(take_port(base + 100 * i));
            QVERIFY(blockers.back());
        }
        window->ActiveUdp();
        if (expected < 0) {
            // No socket object and a socket that is not bound both count as no listener. The
            // settings must then stay byte for byte as they were.
            QVERIFY(!window->udpSvr || window->udpSvr->state() != QAbstractSocket::BoundState);
            QCOMPARE(iniText(), ini);
            return;
        }
        QCOMPARE(window->udpSvr->state(), QAbstractSocket::BoundState);
        QCOMPARE(int(window->udpSvr->localPort()), base + expected);
        // The port is written back when it differs from the configured one: with one port taken,
        // UdpPrtSvr becomes base + 100.
        if (expected == 0)
            QCOMPARE(iniText(), ini);
        else
            QCOMPARE(window->FIni->readInteger(settings::kSys, settings::kUdpPrtSvr, 0), base + expected);
    }

    void defaultPortTakenGives7211WrittenBack()
    {
        makeWindow();
        auto blocker = take_port(7111);
        if (!blocker)
            QSKIP("port 7111 is held by another program");
        auto next = take_port(7211);
        if (!next)
            QSKIP("port 7211 is held by another program");
        // Holding 7211 only proved that it was free. It must be released before ActiveUdp() tries
        // it, while the blocker keeps 7111.
        next.reset();
        window->ActiveUdp();
        QCOMPARE(int(window->udpSvr->localPort()), 7211);
        QCOMPARE(window->FIni->readInteger(settings::kSys, settings::kUdpPrtSvr, 0), 7211);
        // The next start tries 7211 first and leaves the file alone.
        const QByteArray written = iniText();
        window.reset();
        window = std::make_unique<TFmMain>();
        // Built by hand on the existing settings file, so that the second window reads the 7211
        // which the first one wrote.
        window->FIni = std::make_unique<IniFile>(settings::path());
        window->ActiveUdp();
        QCOMPARE(int(window->udpSvr->localPort()), 7211);
        QCOMPARE(iniText(), written);
    }

    void onlySessionEndingFromThePeerEndsQuillon_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("ends");
        const QString peer = QStringLiteral("127.0.0.1");
        QTest::newRow("command") << relay_encrypt("QLPEERSessionEnding", kKey) << peer << true;
        // The length is given because the text starts with a zero byte, which would otherwise end
        // it at once: 6 header bytes and 13 of command make 19.
        QTest::newRow("any header bytes") << relay_encrypt(QByteArray("\0\1\2\3\4\5SessionEnding", 19), kKey) << peer << true;
        // The IPv4-mapped IPv6 form of the peer's address has to count as the same sender.
        QTest::newRow("mapped loopback") << relay_encrypt("QLPEERSessionEnding", kKey) << QStringLiteral("::ffff:127.0.0.1") << true;
        QTest::newRow("lower case") << relay_encrypt("QLPEERsessionending", kKey) << peer << false;
        QTest::newRow("upper case") << relay_encrypt("QLPEERSESSIONENDING", kKey) << peer << false;
        // Six header bytes are cut off whatever they are. Here that takes the S of the command too
        // and leaves essionEnding; a seven-byte header leaves XSessionEnding, and no header leaves
        // nEnding.
        QTest::newRow("five-byte header") << relay_encrypt("QLPEESessionEnding", kKey) << peer << false;
        QTest::newRow("seven-byte header") << relay_encrypt("QLPEERXSessionEnding", kKey) << peer << false;
        QTest::newRow("no header") << relay_encrypt("SessionEnding", kKey) << peer << false;
        // Nothing is trimmed: what follows the header must match to the last byte.
        QTest::newRow("line break") << relay_encrypt("QLPEERSessionEnding\r\n", kKey) << peer << false;
        QTest::newRow("foreign sender") << relay_encrypt("QLPEERSessionEnding", kKey) << QStringLiteral("192.0.2.7") << false;
        QTest::newRow("no sender") << relay_encrypt("QLPEERSessionEnding", kKey) << QString() << false;
        QTest::newRow("other key") << relay_encrypt("QLPEERSessionEnding", "abcde") << peer << false;
        QTest::newRow("not encrypted") << QByteArray("QLPEERSessionEnding") << peer << false;
        QTest::newRow("empty") << QByteArray() << peer << false;
    }
    void onlySessionEndingFromThePeerEndsQuillon()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, sender);
        QFETCH(bool, ends);
        makeWindow();
        // The sending socket is open while the command is handled, as the peer keeps it.
        QUdpSocket source;
        // Port 0 lets the system choose a free port, which is then passed on as the sender's.
        QVERIFY(source.bind(QHostAddress::LocalHost, 0));
        window->udpSvrUDPRead(datagram, QHostAddress(sender), source.localPort());
        QCOMPARE(window->FSessionEnding, ends);
    }

    void relayKeyAndPeerComeFromTheSettings()
    {
        makeWindow("[sys]\r\nUdpKey=abcde\r\nUdpSvr=127.0.0.2\r\n");
        QUdpSocket first;
        QVERIFY(first.bind(QHostAddress::LocalHost, 0));
        QUdpSocket second;
        QVERIFY(second.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const QHostAddress peer(QStringLiteral("127.0.0.2"));
        // The two refused calls have one thing wrong each, first the key and then the address.
        // Both name the port of an open socket bound to the stated address, so the refusal cannot
        // come from a closed sender.
        window->udpSvrUDPRead(relay_encrypt("QLPEERSessionEnding", kKey), peer, second.localPort());
        QVERIFY(!window->FSessionEnding);
        window->udpSvrUDPRead(relay_encrypt("QLPEERSessionEnding", "abcde"), QHostAddress::LocalHost, first.localPort());
        QVERIFY(!window->FSessionEnding);
        window->udpSvrUDPRead(relay_encrypt("QLPEERSessionEnding", "abcde"), peer, second.localPort());
        QVERIFY(window->FSessionEnding);
    }

    // On loopback the kernel vouches for the sender's account only while its socket is open.
    void sessionEndingFromAClosedSocketIsRefusedAndLogged()
    {
        makeWindow("[logfile]\r\nIS=1\r\n");
        quint16 gone = 0;
        {
            // The block closes the socket, which leaves a port number that was real but has no
            // owner any more.
            QUdpSocket source;
            QVERIFY(source.bind(QHostAddress::LocalHost, 0));
            gone = source.localPort();
        }
        window->udpSvrUDPRead(relay_encrypt("QLPEERSessionEnding", kKey), QHostAddress::LocalHost, gone);
        QVERIFY(!window->FSessionEnding);
        // Comparing the whole list also proves that the refusal is logged once and that nothing
        // else is.
        QCOMPARE(log_messages(folder->path()),
            QStringList { QStringLiteral("拒绝SessionEnding：发送端127.0.0.1:%1的套接字已关闭，无法确认其账户").arg(gone) });
    }

    void sessionEndingFromAnotherAccountIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to hold a socket as another account");
        const int base = free_base_port();
        makeWindow("[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n[logfile]\r\nIS=1\r\n");
        window->ActiveUdp();
        OtherAccountSocket other(0, relay_encrypt("QLPEERSessionEnding", kKey), quint16(base));
        QVERIFY(other.port() != 0);
        const QString refused = QStringLiteral("拒绝SessionEnding：发送端127.0.0.1:%1属于账户nobody").arg(other.port());
        // The log line is awaited first. Checking FSessionEnding straight away would pass before
        // the datagram had even been read.
        QTRY_VERIFY(log_messages(folder->path()).contains(refused));
        QVERIFY(!window->FSessionEnding);
        // The user's own peer is obeyed on the same listener.
        QUdpSocket own;
        own.writeDatagram(relay_encrypt("QLPEERSessionEnding", kKey), QHostAddress::LocalHost, base);
        QTRY_VERIFY(window->FSessionEnding);
    }

    void listenerTakesOnlyLoopbackForALocalPeer_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<QString>("bound");
        QTest::newRow("default") << QByteArray() << QStringLiteral("127.0.0.1");
        QTest::newRow("localhost") << QByteArray("UdpSvr=localhost\r\n") << QStringLiteral("127.0.0.1");
        QTest::newRow("other loopback") << QByteArray("UdpSvr=127.0.0.5\r\n") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6 loopback") << QByteArray("UdpSvr=::1\r\n") << QStringLiteral("::1");
        // A peer outside this PC needs the listener on all interfaces; the loopback peers above
        // keep it off the network.
        QTest::newRow("network peer") << QByteArray("UdpSvr=192.0.2.7\r\n") << QStringLiteral("0.0.0.0");
    }
    void listenerTakesOnlyLoopbackForALocalPeer()
    {
        QFETCH(QByteArray, peer);
        QFETCH(QString, bound);
        const int base = free_base_port();
        makeWindow("[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n" + peer);
        window->ActiveUdp();
        QCOMPARE(window->udpSvr->state(), QAbstractSocket::BoundState);
        const QHostAddress local = window->udpSvr->localAddress();
        QVERIFY2(local.isEqual(QHostAddress(bound)) || (bound == QStringLiteral("0.0.0.0") && local == QHostAddress::Any),
            qPrintable(local.toString()));
    }

    void commandArrivesThroughTheListener()
    {
        const int base = free_base_port();
        makeWindow("[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n");
        window->ActiveUdp();
        QUdpSocket peer;
        // The small s makes this one a non-command, so the listener has to read on to the second
        // datagram.
        peer.writeDatagram(relay_encrypt("QLPEERsessionEnding", kKey), QHostAddress::LocalHost, base);
        peer.writeDatagram(relay_encrypt("QLPEERSessionEnding", kKey), QHostAddress::LocalHost, base);
        QTRY_VERIFY(window->FSessionEnding);
    }

    // Both ends are on this PC: a proxy configured on the machine must not reroute them.
    void listenerAndRelayLookUpNoProxy()
    {
        const int base = free_base_port();
        makeWindow("[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n");
        QUdpSocket peer;
        peer.setProxy(QNetworkProxy::NoProxy);
        // Set to no proxy and bound before the counting factory is installed, so this socket adds
        // nothing to the count.
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        int lookups = 0;
        QNetworkProxyFactory::setApplicationProxyFactory(new CountingProxyFactory(&lookups));
        window->ActiveUdp();
        QCOMPARE(send_connected_datagram(QHostAddress::LocalHost, peer.localPort(), "EWM@@@ONE"), UdpSendResult::Sent);
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QCOMPARE(lookups, 0);
        QCOMPARE(window->udpSvr->state(), QAbstractSocket::BoundState);
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QCOMPARE(peer.receiveDatagram().data(), QByteArray("EWM@@@ONE"));
    }

    void randomDatagramsLeaveQuillonRunningWithoutLogLine()
    {
        const int base = free_base_port();
        makeWindow("[sys]\r\nUdpPrtSvr=" + QByteArray::number(base) + "\r\n[logfile]\r\nIS=1\r\n");
        window->ActiveUdp();
        // A fixed seed gives the same datagrams in each run, so a failure can be repeated.
        QRandomGenerator random(20240305);
        QUdpSocket flood;
        for (int i = 0; i < 100000; ++i) {
            // The upper bound is exclusive: lengths run from 0 to 199, which includes empty
            // datagrams, and byte values from 0 to 255.
            QByteArray datagram(random.bounded(0, 200), '\0');
            for (char& byte : datagram)
                byte = char(random.bounded(256));
            // Half straight to the handler, half through the socket (which may drop some).
            if (i % 2)
                window->udpSvrUDPRead(datagram, QHostAddress::LocalHost, flood.localPort());
            else
                flood.writeDatagram(datagram, QHostAddress::LocalHost, base);
            // The listener reads only when events are processed, so the loop lets it catch up
            // every 500 datagrams.
            if (i % 500 == 0)
                QCoreApplication::processEvents();
        }
        // Gives datagrams still queued in the socket time to be handled before the checks.
        QTest::qWait(200);
        QVERIFY(!window->FSessionEnding);
        QCOMPARE(window->udpSvr->state(), QAbstractSocket::BoundState);
        // Logging is switched on, so a missing log shows that rubbish is dropped without a line.
        QVERIFY(!QFile::exists(path(QStringLiteral("log"))));
        // Still listening: the real command is obeyed afterwards.
        flood.writeDatagram(relay_encrypt("QLPEERSessionEnding", kKey), QHostAddress::LocalHost, base);
        QTRY_VERIFY(window->FSessionEnding);
    }
};

QTEST_MAIN(UdpListenerTest)
#include "udp_listener_test.moc"
