// Quillon from a copy of its program folder, a pseudo-terminal as the gun and the UDP peer.
#include "tests/support/sanitizer_options.h"
#include "tests/support/test_folders.h"
#include "tests/unit/scanner/log_reader.h"
#include "tests/unit/scanner/pty_gun.h"
#include "tests/unit/scanner/scanner_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

// Upper limit in milliseconds for start-up, a peer line and the end of Quillon. The waits return
// as soon as their condition holds.
constexpr int kWaitMs = 20000;

QString peer_script()
{
    return qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/services/udp_peer/udp_peer.py");
}

// Puts Quillon between two ends that the test holds. A scan written to the gun comes out at the
// UDP peer, which prints each datagram as a hex line for peerLine; commands go the other way, from
// sendCommand to Quillon's listening port. SetUp starts the peer first because writeSettings needs
// its port, and startQuillon comes after writeSettings.
class RelayEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("quillon"));
        copy_folder(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"), folder);
        ASSERT_TRUE(set_scanner_device(folder, gun.slavePath()));
        listenPort = free_base_port();

        env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            const QString dir = root.filePath(QString::fromLatin1(name));
            QDir().mkpath(dir);
            // The XDG rules want the runtime directory open to its owner alone (mode 0700); the
            // other directories get the same mode.
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(name), dir);
        }
        env.insert(QStringLiteral("QUILLON_DIR"), folder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        peer.setProcessEnvironment(env);
        // Port 0 lets the system pick a free port, so the real number is known only from the first
        // line the peer prints.
        peer.start(QStringLiteral("python3"),
            { peer_script(), QStringLiteral("listen"), QStringLiteral("--port"), QStringLiteral("0"),
                QStringLiteral("--hex") });
        ASSERT_TRUE(peer.waitForStarted());
        const QByteArray first = peerLine();
        ASSERT_TRUE(first.startsWith("listening ")) << first.toStdString();
        // The prefix "listening " is 10 characters long, so "listening 40123" gives 40123.
        peerPort = first.mid(10).toInt();
    }

    void TearDown() override
    {
        for (QProcess* process : { &quillon, &peer })
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
    }

    void writeSettings(const QByteArray& extra = {})
    {
        QFile ini(folder + QStringLiteral("/iniSys.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[sys]\r\nUdpPrt=" + QByteArray::number(peerPort)
            + "\r\nUdpPrtSvr=" + QByteArray::number(listenPort) + "\r\n" + extra + "[logfile]\r\nIS=1\r\n");
    }

    // wrapper: a program that runs Quillon, given as its last argument.
    void startQuillon(const QStringList& wrapper = {})
    {
        quillon.setProcessEnvironment(env);
        quillon.setWorkingDirectory(folder);
        const QString program = folder + QStringLiteral("/Quillon");
        // With a wrapper of {umockdev-run, -d, file, --} the first entry is the program started,
        // and its arguments are -d, file, -- and then the path of Quillon.
        if (wrapper.isEmpty())
            quillon.start(program, {});
        else
            quillon.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
        ASSERT_TRUE(quillon.waitForStarted());
        // Up once the thread has read the gun; FormCreate bound the listener long before that.
        QElapsedTimer clock;
        clock.start();
        // The loop also ends when the time is up, so the message is looked for once more below to
        // tell the two cases apart.
        while (!log_messages(folder).contains(QStringLiteral("Read(结束)")) && clock.elapsed() < kWaitMs)
            QThread::msleep(100);
        ASSERT_TRUE(log_messages(folder).contains(QStringLiteral("Read(结束)")));
    }

    // Looks for a buffered line before waiting, since several may have arrived in one read. When
    // the time runs out with nothing received, the result is empty, which callers take as no more
    // data.
    QByteArray peerLine(int ms = kWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!peer.canReadLine() && clock.elapsed() < ms)
            peer.waitForReadyRead(100);
        return peer.readLine().trimmed();
    }

    // Returns only after the sender has exited with code 0, so a wait that follows measures
    // Quillon's reaction and not the start of Python.
    void sendCommand(
        const QString& header, const QString& command, const QString& source = QStringLiteral("127.0.0.1"))
    {
        QProcess sender;
        sender.setProcessEnvironment(env);
        sender.start(QStringLiteral("python3"),
            { peer_script(), QStringLiteral("send-ending"), QStringLiteral("--port"),
                QString::number(listenPort), QStringLiteral("--header"), header, QStringLiteral("--command"),
                command, QStringLiteral("--source"), source });
        ASSERT_TRUE(sender.waitForFinished());
        ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    }

    // False when the time runs out, but also when the process has already ended. A test that
    // expects false therefore needs a later sign of life, such as another relayed scan, the
    // process state or a true result after the real command.
    bool quillonEndsWithin(int ms) { return quillon.waitForFinished(ms); }

    // Declared before the processes, so it is destroyed after them and the folder outlives what
    // runs in it.
    QTemporaryDir root;
    QString folder;
    PtyGun gun;
    QProcessEnvironment env;
    QProcess peer;
    QProcess quillon;
    int peerPort = 0;
    int listenPort = 0;
};

TEST_F(RelayEndToEnd, ScanLineArrivesAtThePeerAndSessionEndingEndsQuillon)
{
    writeSettings();
    startQuillon();
    // The bytes A1 FA are the GBK arrow between fields. The literal is split before "Dx" because D
    // is a hex digit and would otherwise be read as part of the \xFA escape.
    const QByteArray scan("N:ACME\xA1\xFAS91330100\xA1\xFAJ661\xA1\xFA"
                          "Dx");
    gun.write(scan + "\r\n");
    EXPECT_EQ(QByteArray::fromHex(peerLine()), "EWM@@@" + scan);

    // None of these is the command; Quillon keeps running.
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("sessionending"));
    // The four attempts differ from the real command in letter case, a header one character short,
    // a header one character long and a trailing line feed, so only an exact match may count.
    sendCommand(QStringLiteral("QLPEE"), QStringLiteral("SessionEnding"));
    sendCommand(QStringLiteral("QLPEERX"), QStringLiteral("SessionEnding"));
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding\n"));
    QUdpSocket garbage;
    garbage.writeDatagram(QByteArray("\x01\x02garbage"), QHostAddress::LocalHost, listenPort);
    EXPECT_FALSE(quillonEndsWithin(1500));

    // The relay still works, then the real command ends the program.
    gun.write("AFTER\n");
    QByteArray line;
    // Repeats of the first scan may still be queued and are skipped. A timeout gives an empty
    // line, which leaves the loop and fails the comparison.
    do
        line = QByteArray::fromHex(peerLine());
    while (line == "EWM@@@" + scan);
    EXPECT_EQ(line, "EWM@@@AFTER");
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding"));
    EXPECT_TRUE(quillonEndsWithin(kWaitMs));
    EXPECT_EQ(quillon.exitStatus(), QProcess::NormalExit);
}

// Replayed at the default idle gap; the gun types the enterprise scan of the cards in Alt+keypad
// GBK codes, and then the US-layout invoice texts.
TEST_F(RelayEndToEnd, KeyboardModeGunReplayedUnderUmockdevReachesThePeer)
{
    const QString guns = qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/tests/unit/scanner/guns/");
    QFile ini(folder + QStringLiteral("/Scanner_Access.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // This test names a USB device in place of the pseudo-terminal; the scans come from the
    // recorded key events.
    ini.write("[Scanner]\r\nDevice=usb:0c2e:0b61\r\n");
    ini.close();
    writeSettings();
    QStringList wrapper = {QStringLiteral("umockdev-run"), QStringLiteral("-d"), guns + QStringLiteral("honeywell_kbd.umockdev"),
                           QStringLiteral("-e"), QStringLiteral("/dev/input/event9=") + guns + QStringLiteral("alt_then_invoice.evemu"),
                           QStringLiteral("--")};
    // In the sanitizer build the runtime must come before umockdev's preload (see
    // sanitizer_options.h); Quillon's exit status below then carries any report.
    const QString runtime = qEnvironmentVariable("SANITIZER_RUNTIME");
    if (!runtime.isEmpty()) {
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            QString::fromStdString(without_log_path(qEnvironmentVariable("ASAN_OPTIONS").toStdString())));
        env.insert(QStringLiteral("SANITIZER_RUNTIME"), runtime);
        // umockdev-run sets LD_PRELOAD itself, so the order can be changed only inside it, by this
        // shell. startQuillon appends the program path, which sh -c receives as $0, and exec
        // replaces the shell with Quillon.
        wrapper += {QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("LD_PRELOAD=\"$SANITIZER_RUNTIME:$LD_PRELOAD\" exec \"$0\"")};
    }
    startQuillon(wrapper);
    const QList<QByteArray> expected = {to_gbk(QStringLiteral(u"N:杭州青禾商贸有限公司→S:91330106MA2B7XXXX→J:661234567890→D:")),
                                        "QL01,Invoice-No:A/2026.12#7", "{\"nsrsbh\":\"91330106MA2B7X\",\"je\":1280.50}",
                                        "xY", "ABCde1", "F5KEY"};
    QList<QByteArray> relayed;
    // A scan may meet two relay ticks: repeats of the last one are not new scans.
    while (relayed.size() < expected.size()) {
        const QByteArray line = peerLine();
        // Nothing came within the limit; the comparison below then fails and shows the scans
        // received so far.
        if (line.isEmpty())
            break;
        // Drops the six characters of "EWM@@@". Only a repeat of the last scan is skipped below,
        // so neighbours in the expected list must differ.
        const QByteArray scan = QByteArray::fromHex(line).mid(6);
        if (relayed.isEmpty() || relayed.last() != scan)
            relayed.append(scan);
    }
    EXPECT_EQ(relayed, expected);
    EXPECT_TRUE(log_messages(folder).contains(QStringLiteral(u"扫描枪无字符按键已丢弃：1")));

    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding"));
    // The exit status and code mean something only once the process has ended, so a timeout stops
    // the test here.
    ASSERT_TRUE(quillonEndsWithin(kWaitMs));
    EXPECT_EQ(quillon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillon.exitCode(), 0) << quillon.readAllStandardError().toStdString();
}

TEST_F(RelayEndToEnd, CommandFromAnotherHostThanThePeerIsIgnored)
{
    // The peer is configured at 127.0.0.2; our command comes from 127.0.0.1.
    writeSettings("UdpSvr=127.0.0.2\r\n");
    startQuillon();
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding"));
    EXPECT_FALSE(quillonEndsWithin(2000));
    // Positive control: the same command from the peer's address ends it, so the listener was
    // taking commands while it ignored the first.
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding"), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(quillonEndsWithin(kWaitMs));
}

TEST_F(RelayEndToEnd, RandomDatagramsLeaveQuillonRunningWithoutLogLine)
{
    writeSettings();
    startQuillon();
    // The fixed seed gives the same datagrams on every run, so a failure can be repeated.
    QRandomGenerator random(7111);
    QUdpSocket flood;
    for (int i = 0; i < 100000; ++i) {
        // The upper bound is exclusive: lengths run from 1 to 199 bytes, and the byte values below
        // from 0 to 255.
        QByteArray datagram(random.bounded(1, 200), '\0');
        for (char& byte : datagram)
            byte = char(random.bounded(256));
        flood.writeDatagram(datagram, QHostAddress::LocalHost, listenPort);
        // Paced so that most of them reach the listener instead of the full socket buffer.
        if (i % 100 == 0)
            QThread::usleep(1000);
    }
    EXPECT_FALSE(quillonEndsWithin(1500));
    // The wait above is also false for a process that had ended during the flood, so the state is
    // checked on its own.
    ASSERT_EQ(quillon.state(), QProcess::Running);
    // The scanner thread's own lines are all the log holds.
    const QStringList threadLines { QStringLiteral("加载(开始)"), QStringLiteral("加载(结束_成功)"),
        QStringLiteral("扫描枪驱动加载成功"), QStringLiteral("Open(开始)"), QStringLiteral("Open(结束_成功)"),
        QStringLiteral("Read(开始)"), QStringLiteral("Read(结束)") };
    const QStringList lines = log_messages(folder);
    // An empty log would pass the loop below without a single check.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(threadLines.contains(line)) << line.toStdString();

    // Still listening and obeying.
    sendCommand(QStringLiteral("QLPEER"), QStringLiteral("SessionEnding"));
    EXPECT_TRUE(quillonEndsWithin(kWaitMs));
}

} // namespace
