// The relay tick with the real reading thread, Scanner_Access and a pseudo-terminal gun.
#include "common/gbk.h"
#include "common/modal.h"
#include "quillon/scanner/relay_cipher.h"
#include "quillon/scanner/tewm_input_thread.h"
#include "quillon/shell/log_file.h"
#include "tests/gui/scanner/relay_fixture.h"
#include "tests/unit/scanner/log_reader.h"
#include "tests/unit/scanner/pty_gun.h"
#include "tests/unit/scanner/scanner_folder.h"
#include "tests/support/held_name_lookup.h"
#include "tests/support/other_account_socket.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QLibrary>
#include <QNetworkDatagram>
#include <QProcess>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>
#include <sys/mount.h>

namespace {

// Milliseconds. The waiting macros return as soon as their condition holds, so this long limit
// costs time only when a test fails.
constexpr int kCycleWait = 15000;

// A log folder on a small file system of its own, filled up; freed again on request.
class FullLogDisk {
public:
    // Needs the right to mount. Without it the folder stays an ordinary one, nothing is filled,
    // and mounted() tells the test to skip.
    explicit FullLogDisk(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        // The cap keeps the filling short: 64 KiB take at most sixteen writes of 4096 bytes.
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!m_mounted)
            return;
        QFile filler(folder + QStringLiteral("/filler"));
        // QFile buffers what it is given, so a full disk may show only at flush(). Both results
        // end the loop.
        if (filler.open(QIODevice::WriteOnly))
            while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) { }
    }
    // The window outlives this object, because cleanup() resets it after the test's locals are
    // gone. MNT_DETACH lets the unmount succeed even if a file below the folder is still open
    // then.
    ~FullLogDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // The file system stays mounted and only its room comes back, so the log goes on in the same
    // folder.
    void free() { QFile::remove(m_folder + QStringLiteral("/filler")); }

private:
    QString m_folder;
    // Keeps the destructor from unmounting a folder that was never mounted.
    bool m_mounted = false;
};

// The local peer: receives relayed scans and decrypts them with the given key.
class Peer {
public:
    // Port 0 lets the system pick a free one, which port() then reports. A fixed port lets a new
    // peer take the place of one that was destroyed.
    explicit Peer(quint16 port = 0) { socket.bind(QHostAddress::LocalHost, port); }
    int port() const { return socket.localPort(); }
    // Drains the socket into plain and returns everything received so far, not just the new part.
    // Repeated polling therefore loses nothing, and a later count still sees early scans. Each
    // datagram is decrypted once, with the key of the call that drained it, so use one key per
    // peer.
    QList<QByteArray> received(const QByteArray& key)
    {
        while (socket.hasPendingDatagrams())
            plain.append(relay_decrypt(socket.receiveDatagram().data(), key));
        return plain;
    }
    QUdpSocket socket;
    QList<QByteArray> plain;
};

} // namespace

// The fixture is a second, private base; QObject has to stay first for moc. Most tests write to a
// pseudo-terminal and then watch the status bar, the log and a local UDP peer while the window's
// own timer ticks.
class RelayTickTest : public QObject, RelayFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        bindMakerLibraries();
        // A fixed clock gives the day's log file a known name. The child process of the exit test
        // runs initTestCase() too and so gets the same date.
        set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    }
    // Runs after failed tests as well. The thread is stopped while its window still exists, and
    // tests that stopped it themselves call StopScanner() a second time here. The modal handler
    // must go because the tests' handlers refer to locals that no longer exist.
    void cleanup()
    {
        if (window)
            window->StopScanner();
        window.reset();
        modal::set_handler({});
    }

    void statusShowsMissingDriverThenOpenFailure()
    {
        makeWindow();
        window->StartScanner();
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪驱动缺失..."), kCycleWait);
        // A missing driver must not end the ticks: the next status has to appear without another
        // StartScanner().
        QCOMPARE(window->tmr_Ewm->interval(), 800);
        QVERIFY(window->tmr_Ewm->isActive());

        // The device is set before the library is placed, so the first attempt that finds the
        // library already sees a device path that does not exist.
        QVERIFY(set_scanner_device(folder->path(), path(QStringLiteral("absent"))));
        QVERIFY(place_scanner_library(folder->path()));
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪打开失败..."), kCycleWait);
    }

    void scansAreRelayedToThePeer()
    {
        Peer peer;
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(peer.port()) + "\r\nUdpKey=abcde\r\n[logfile]\r\nIS=1\r\n");
        PtyGun gun;
        startScanner(gun);
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);

        const QByteArray scan = to_gbk(QStringLiteral("N:青禾商贸→S91330100→J661→Dab"));
        // The leading space and the CR LF are not part of the scan: the peer must get the prefix
        // and the bare scan only.
        gun.write(" " + scan + "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!peer.received("abcde").isEmpty(), kCycleWait);
        QCOMPARE(peer.plain.constFirst(), "EWM@@@" + scan);
        // Four pieces make a summary: the first loses two characters and the others one each, so
        // "N:青禾商贸", "S91330100", "J661" and "Dab" become 青禾商贸, 91330100, 661 and ab, joined by two
        // dots.
        QCOMPARE(window->stat1->currentMessage(), QStringLiteral("扫描到企业：青禾商贸..91330100..661..ab"));
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);

        // Fewer than four pieces: the whole scan is the summary.
        const QByteArray plainScan = to_gbk(QStringLiteral("发票→12"));
        gun.write(plainScan + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(peer.received("abcde").contains("EWM@@@" + plainScan), kCycleWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);

        // A control character inside a scan reaches the peer as it is and the log escaped.
        gun.write("GS\x1d" "AI\n");
        // The literal is split because the A would otherwise be read as another digit of the hex
        // escape.
        QTRY_VERIFY_WITH_TIMEOUT(peer.received("abcde").contains("EWM@@@GS\x1d" "AI"), kCycleWait);

        window->StopScanner();
        const QStringList lines = log_messages(folder->path());
        const QString status = QStringLiteral("扫描到企业：青禾商贸..91330100..661..ab");
        const qsizetype first = lines.indexOf(status);
        QVERIFY(first >= 0);
        // Only compares the two counts. The later check that the status occurs once makes this
        // line occur once too.
        QCOMPARE(lines.count(QStringLiteral("通讯结束：") + from_gbk(scan)), lines.count(status));
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：发票→12")));
        QVERIFY(lines.contains(QStringLiteral("通讯结束：发票→12")));
        QVERIFY(lines.contains(QStringLiteral("通讯结束：GS\\x1dAI")));
        // A scan stays ready long enough to meet two ticks, yet it is relayed once.
        QCOMPARE(lines.count(status), 1);
        QCOMPARE(peer.received("abcde").count("EWM@@@" + scan), 1);
        QCOMPARE(peer.received("abcde").count("EWM@@@" + plainScan), 1);
    }

    void changedPeerPortTakesEffectAtTheNextScan()
    {
        Peer first;
        Peer second;
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(first.port()) + "\r\n");
        PtyGun gun;
        startScanner(gun);
        gun.write("ONE\n");
        QTRY_VERIFY_WITH_TIMEOUT(first.received("qhfpz").contains("EWM@@@ONE"), kCycleWait);
        // Written through the window's own IniFile while the scanner runs. ONE has already
        // arrived, so only TWO can be affected.
        window->FIni->writeInteger(settings::kSys, settings::kUdpPrt, second.port());
        gun.write("TWO\n");
        QTRY_VERIFY_WITH_TIMEOUT(second.received("qhfpz").contains("EWM@@@TWO"), kCycleWait);
        // Asked after TWO has reached the second peer; the call drains the first socket again, so
        // a stray copy already delivered there would show.
        QVERIFY(!first.received("qhfpz").contains("EWM@@@TWO"));
        QCOMPARE(window->FUdpPrt, second.port());
    }

    void sendErrorIsAnErrorBoxAndAnotherMeanwhileIsLogged()
    {
        // Port 0 cannot be sent to, so every scan of this test ends in the same error text.
        makeWindow("[sys]\r\nUdpPrt=0\r\n[logfile]\r\nIS=1\r\n");
        PtyGun gun;
        QStringList shown;
        QList<QMessageBox::Icon> icons;
        bool laterLogged = false;
        // Runs in place of the dialog, which counts as open until the handler returns. Everything
        // done in here therefore happens while the first box is up.
        modal::set_handler([&](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                shown.append(box->text());
                icons.append(box->icon());
            }
            // The box stays open while the next scan is read and a tick meets it.
            if (shown.size() == 1) {
                gun.write("LATER\n");
                // qWaitFor() keeps events running. The tick is called by hand once a scan is
                // pending, so the test does not depend on the timer firing behind an open box.
                laterLogged = QTest::qWaitFor(
                    [&] {
                        if (window->FScanThread->FPending.size() > 0)
                            window->tmr_EwmTimer();
                        return log_messages(folder->path()).count(QStringLiteral("Invalid port 0")) == 1;
                    },
                    kCycleWait);
            }
            return int(QMessageBox::Ok);
        });
        startScanner(gun);
        gun.write("LOST\n");
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kCycleWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);
        QVERIFY(window->tmr_Ewm->isActive());
        window->StopScanner();
        // Checked out here because QVERIFY returns without a value, which the handler, returning
        // an int, cannot do.
        QVERIFY(laterLogged);
        // The whole list is compared: a second box for LATER would fail here.
        QCOMPARE(shown, QStringList{QStringLiteral("Invalid port 0")});
        QCOMPARE(icons.constFirst(), QMessageBox::Critical);
        const QStringList lines = log_messages(folder->path());
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：LOST")));
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：LATER")));
        QVERIFY(!lines.contains(QStringLiteral("通讯结束：LOST")));
        QVERIFY(!lines.contains(QStringLiteral("通讯结束：LATER")));
    }

    // The log cannot be written: the scans still go, no box opens, one notice says so, and the log
    // comes back by itself once there is room.
    void relayGoesOnWhileTheLogDiskIsFull()
    {
        Peer peer;
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(peer.port()) + "\r\n[logfile]\r\nIS=1\r\n");
        // Mounted after makeWindow(), which creates the folder, and before the scanner starts, so
        // the relay meets a full disk from its first scan.
        FullLogDisk disk(path(QStringLiteral("log")));
        if (!disk.mounted())
            QSKIP("needs root to mount a small file system");
        QStringList boxes;
        modal::set_handler([&](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                boxes.append(box->text());
            return int(QMessageBox::Ok);
        });
        QStringList notices;
        connect(window.get(), &TFmMain::noticeShown, [&](const QString& title, const QString&) { notices.append(title); });
        PtyGun gun;
        startScanner(gun);
        for (const QByteArray& scan : { QByteArray("ONE"), QByteArray("TWO") }) {
            gun.write(scan + "\n");
            QTRY_VERIFY_WITH_TIMEOUT(peer.received("qhfpz").contains("EWM@@@" + scan), kCycleWait);
        }
        // isHidden() looks at the label's own state, whereas isVisible() would also need the
        // window to be shown.
        QTRY_VERIFY_WITH_TIMEOUT(window->lblLogState && !window->lblLogState->isHidden(), kCycleWait);
        QCOMPARE(window->lblLogState->text(), QStringLiteral("日志无法写入"));
        QCOMPARE(boxes, QStringList());
        QCOMPARE(notices.count(QStringLiteral("日志")), 1);
        // One notice for each of the scans ONE and TWO, while the failing log gave one in all.
        QCOMPARE(notices.count(QStringLiteral("扫描枪")), 2);
        // An hour later, the log still failing, the notice comes once more.
        set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 30)); });
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(QStringLiteral("日志")), 2, kCycleWait);
        // The clock is shared by the whole process, so it goes back to the time the other tests
        // expect.
        set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });

        disk.free();
        gun.write("THREE\n");
        QTRY_VERIFY_WITH_TIMEOUT(log_messages(folder->path()).contains(QStringLiteral("通讯结束：THREE")), kCycleWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->lblLogState->isHidden(), kCycleWait);
        window->StopScanner();
        // Lines lost while the disk was full are not written later. The log has to be read before
        // disk goes out of scope, since its files vanish with the mount.
        QVERIFY(!log_messages(folder->path()).contains(QStringLiteral("通讯结束：ONE")));
    }

    // Scans read while the UI thread does not run are relayed afterwards, each once, in order.
    void scansReadDuringAStallAreRelayedInOrder()
    {
        Peer peer;
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(peer.port()) + "\r\n");
        PtyGun gun;
        startScanner(gun);
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);
        gun.write("FIRST\n");
        // msleep() runs no events, so no tick can come between the scans. At the interval of 800
        // ms, more than three ticks fall due in the 3000 ms, yet both scans must wait their turn
        // in the queue.
        QThread::msleep(1500); // the UI thread stalls for 3 s while both scans are read
        gun.write("SECOND\n");
        QThread::msleep(1500);
        QTRY_COMPARE_WITH_TIMEOUT(peer.received("qhfpz").size(), 2, kCycleWait);
        QCOMPARE(peer.plain, QList<QByteArray>({ "EWM@@@FIRST", "EWM@@@SECOND" }));
    }

    // The peer restarts: what is read meanwhile waits, counted in the status bar, and goes once it
    // listens again; "通讯结束" is logged only for what was sent.
    void scansWaitWhileThePeerIsDown()
    {
        auto peer = std::make_unique<Peer>();
        // Kept because the next peer must bind the same port; the settings do not change during
        // the test.
        const quint16 port = quint16(peer->port());
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(port) + "\r\n[logfile]\r\nIS=1\r\n");
        PtyGun gun;
        startScanner(gun);
        gun.write("UP\n");
        QTRY_VERIFY_WITH_TIMEOUT(peer->received("qhfpz").contains("EWM@@@UP"), kCycleWait);
        peer.reset();
        QElapsedTimer down;
        down.start();
        const QString where = QStringLiteral("对端127.0.0.1:%1未运行").arg(port);
        gun.write("DOWN1\n");
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("1条扫码等待发送：") + where, kCycleWait);
        gun.write("DOWN2\n");
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("2条扫码等待发送：") + where, kCycleWait);
        // Fills up to five seconds since the peer went away: after 1800 ms it waits another 3200,
        // after more than 5000 not at all.
        QTest::qWait(int(qMax<qint64>(0, 5000 - down.elapsed())));
        QStringList lines = log_messages(folder->path());
        QVERIFY(!lines.contains(QStringLiteral("通讯结束：DOWN1")));
        // Two scans and several ticks met the same obstacle, but it is logged once.
        QCOMPARE(lines.count(QStringLiteral("扫码暂不发送：") + where), 1);

        peer = std::make_unique<Peer>(port);
        QCOMPARE(peer->port(), int(port));
        // The new peer starts with an empty list, so UP is not counted and two means exactly the
        // waiting scans.
        QTRY_COMPARE_WITH_TIMEOUT(peer->received("qhfpz").size(), 2, kCycleWait);
        QCOMPARE(peer->plain, QList<QByteArray>({ "EWM@@@DOWN1", "EWM@@@DOWN2" }));
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);
        window->StopScanner();
        lines = log_messages(folder->path());
        QCOMPARE(lines.count(QStringLiteral("通讯结束：DOWN1")), 1);
        QCOMPARE(lines.count(QStringLiteral("通讯结束：DOWN2")), 1);
    }

    // Another account holds the peer's port: it gets nothing until the administrator names it.
    void anotherAccountOnThePeerPortGetsNoScan()
    {
        OtherAccountSocket other(0);
        if (other.port() == 0)
            QSKIP("needs root to hold a socket as another account");
        makeWindow("[sys]\r\nUdpPrt=" + QByteArray::number(other.port()) + "\r\n[logfile]\r\nIS=1\r\n");
        PtyGun gun;
        startScanner(gun);
        gun.write("MINE\n");
        const QString held = QStringLiteral("对端端口127.0.0.1:%1由账户nobody占用").arg(other.port());
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("1条扫码等待发送：") + held, kCycleWait);
        QTest::qWait(2 * TEwm_Input_Thread::kRelayInterval); // more ticks meet the waiting scan
        // Has to come before the account is named below; from then on the scan may go.
        QVERIFY(!other.received());
        QCOMPARE(log_messages(folder->path()).count(QStringLiteral("扫码暂不发送：") + held), 1);

        // Neither the scanner nor the window is restarted: the waiting scan must go at a later
        // tick, once the setting is read.
        window->FIni->writeString(settings::kSys, settings::kUdpPeerAccounts, QStringLiteral("nobody"));
        QTRY_VERIFY_WITH_TIMEOUT(other.received(), kCycleWait);
        QTRY_VERIFY_WITH_TIMEOUT(log_messages(folder->path()).contains(QStringLiteral("通讯结束：MINE")), kCycleWait);
    }

    // A slow name service never holds the window: the peer's name is looked up in the background,
    // the scans wait for the answer, and the answer is kept for the next scans.
    void peerNameIsLookedUpOffTheWindowAndKept()
    {
        Peer peer;
        makeWindow("[sys]\r\nUdpSvr=quillon-peer.test\r\nUdpPrt=" + QByteArray::number(peer.port()) + "\r\n");
        // The reading thread's state without a gun: the test hands the scans over itself.
        window->FScanThread = new TEwm_Input_Thread(window->tmr_Ewm);
        // Both flags are set by hand, standing for a loaded driver and an opened gun.
        window->FScanThread->FDriverFound = true;
        window->FScanThread->FOpened = true;
        // Held before the first tick, so the lookup cannot finish before the test has seen the
        // waiting state.
        held_name_lookup::hold("quillon-peer.test");
        window->FScanThread->FPending.push({ "NAMED", {} });
        window->tmr_EwmTimer();
        // Compared without waiting: the tick has returned with its status set while the lookup is
        // still held, which shows that the window does not wait for the name.
        QCOMPARE(window->stat1->currentMessage(), QStringLiteral("1条扫码等待发送：正在查找对端地址quillon-peer.test"));
        QTRY_COMPARE(held_name_lookup::waiting(), 1);
        window->tmr_EwmTimer(); // one lookup at a time
        held_name_lookup::release();
        // The macro evaluates its expression at every poll, so the lambda is called again each
        // time and drives the ticks.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                window->tmr_EwmTimer();
                return peer.received("qhfpz").contains("EWM@@@NAMED");
            }(),
            kCycleWait);
        QCOMPARE(held_name_lookup::returned(), 1);
        window->FScanThread->FPending.push({ "AGAIN", {} });
        window->tmr_EwmTimer();
        QTRY_VERIFY(peer.received("qhfpz").contains("EWM@@@AGAIN"));
        // Still one finished lookup after the second scan, so the kept answer was used.
        QCOMPARE(held_name_lookup::returned(), 1);
    }

    void threadStuckInTheLibraryAtExitWritesNoMoreLines()
    {
        makeWindow("[logfile]\r\nIS=1\r\n");
        const QString library = path(QStringLiteral("libScanner_Access.so"));
        QVERIFY(QFile::copy(QStringLiteral(STALLING_SCANNER), library));
        window->StartScanner();
        // This line shows that the thread has reached the read, where the stalling library holds
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(log_messages(folder->path()).contains(QStringLiteral("Read(开始)")), kCycleWait);
        window->StopScanner(); // gives up after its wait
        QVERIFY(!window->FScanThread);
        const QStringList atExit = log_messages(folder->path());
        QCOMPARE(atExit.constLast(), QStringLiteral("Read(开始)"));
        window.reset();

        // Opening the same path again gives the library already loaded in this process, so the
        // call below releases the very read the thread is stuck in.
        QLibrary stalled(library);
        auto letGo = reinterpret_cast<void (*)()>(stalled.resolve("Scanner_LetGo"));
        QVERIFY(letGo);
        letGo();
        QTest::qWait(1500); // the read returns and the loop sees the stop flag
        QCOMPARE(log_messages(folder->path()), atExit);
    }

    // Qt ends the process with exit() when the X server goes away, without StopScanner: the thread
    // must still end its loop before exit destroys the log it writes. Run again as a child process.
    void exitThatBypassesStopEndsTheThreadFirst()
    {
        // Differs from 0 and from the single failure this one test could report, so it shows that
        // the child left through std::exit().
        constexpr int kChildExit = 3;
        const QString childFolder = qEnvironmentVariable("RELAY_EXIT_FOLDER");
        // Set only for the child; without this branch the child would start a child of its own.
        if (!childFolder.isEmpty()) {
            set_program_folder_override(childFolder);
            // The child works in its parent's folder, so that the parent can read the log. Its own
            // folder member is still null, so path() must not be used in this branch.
            openWindow();
            window->StartScanner();
            QTRY_VERIFY_WITH_TIMEOUT(log_messages(childFolder).contains(QStringLiteral("加载(结束_失败)")), kCycleWait);
            // Does not unwind the stack: neither cleanup() nor the window's destructor runs, and
            // nothing here calls StopScanner().
            std::exit(kChildExit);
        }
        makeWindow("[logfile]\r\nIS=1\r\n");
        // The parent needs only the folder and its settings; with its window gone, the log lines
        // come from the child alone.
        window.reset();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RELAY_EXIT_FOLDER"), folder->path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(QTest::currentTestFunction()) });
        // Longer than one cycle, because the child has to start up and may itself wait a full
        // cycle before it exits.
        QVERIFY(child.waitForFinished(3 * kCycleWait));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), kChildExit);
        const QStringList lines = log_messages(folder->path());
        QVERIFY(lines.contains(QStringLiteral("加载(结束_失败)")));
        // The thread's closing line must be the last one, although nobody asked it to stop by the
        // usual way.
        QCOMPARE(lines.constLast(), QStringLiteral("流程完成"));
        // Every line, the last too, in the day's file with its time stamp.
        QCOMPARE(QDir(path(QStringLiteral("log"))).entryList(QDir::Files), QStringList { QStringLiteral("log-20240305_0.txt") });
    }

    void stopEndsTheThreadAndTheTicks()
    {
        makeWindow();
        window->StartScanner();
        QTRY_VERIFY_WITH_TIMEOUT(window->tmr_Ewm->isActive(), kCycleWait);
        window->StopScanner();
        QVERIFY(!window->FScanThread);
        // The thread pointer is gone as soon as StopScanner() returns, but the timer is given some
        // time to stop.
        QTRY_VERIFY(!window->tmr_Ewm->isActive());
    }

private:
    // Call makeWindow() first, as this uses its folder and window. Device and library are in place
    // before the thread starts, and the wait for FOpened means that a test writes to the gun only
    // once it is open.
    void startScanner(const PtyGun& gun)
    {
        QVERIFY(set_scanner_device(folder->path(), gun.slavePath()));
        QVERIFY(place_scanner_library(folder->path()));
        window->StartScanner();
        QTRY_VERIFY_WITH_TIMEOUT(window->FScanThread && window->FScanThread->FOpened, kCycleWait);
    }
};

// With widgets in use this creates the QApplication the window needs. It also takes a test
// function's name as an argument, which the exit test uses to run itself alone in the child.
QTEST_MAIN(RelayTickTest)
#include "relay_tick_test.moc"
