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

#include <QMessageBox>
#include <QLibrary>
#include <QNetworkDatagram>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int kCycleWait = 15000;

// The local peer: receives relayed scans and decrypts them with the given key.
class Peer {
public:
    Peer() { socket.bind(QHostAddress::LocalHost, 0); }
    int port() const { return socket.localPort(); }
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

class RelayTickTest : public QObject, RelayFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        bindMakerLibraries();
        set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    }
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
        QCOMPARE(window->tmr_Ewm->interval(), 800);
        QVERIFY(window->tmr_Ewm->isActive());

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
        gun.write(" " + scan + "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!peer.received("abcde").isEmpty(), kCycleWait);
        QCOMPARE(peer.plain.constFirst(), "EWM@@@" + scan);
        QCOMPARE(window->stat1->currentMessage(), QStringLiteral("扫描到企业：青禾商贸..91330100..661..ab"));
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);

        // Fewer than four pieces: the whole scan is the summary.
        const QByteArray plainScan = to_gbk(QStringLiteral("发票→12"));
        gun.write(plainScan + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(peer.received("abcde").contains("EWM@@@" + plainScan), kCycleWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->stat1->currentMessage(), QStringLiteral("扫描枪扫码等待中..."), kCycleWait);

        window->StopScanner();
        const QStringList lines = log_messages(folder->path());
        const QString status = QStringLiteral("扫描到企业：青禾商贸..91330100..661..ab");
        const qsizetype first = lines.indexOf(status);
        QVERIFY(first >= 0);
        QCOMPARE(lines.count(QStringLiteral("通讯结束：") + from_gbk(scan)), lines.count(status));
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：发票→12")));
        QVERIFY(lines.contains(QStringLiteral("通讯结束：发票→12")));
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
        window->FIni->writeInteger(settings::kSys, settings::kUdpPrt, second.port());
        gun.write("TWO\n");
        QTRY_VERIFY_WITH_TIMEOUT(second.received("qhfpz").contains("EWM@@@TWO"), kCycleWait);
        QVERIFY(!first.received("qhfpz").contains("EWM@@@TWO"));
        QCOMPARE(window->FUdpPrt, second.port());
    }

    void sendErrorIsAnErrorBoxAndAnotherMeanwhileIsLogged()
    {
        makeWindow("[sys]\r\nUdpPrt=0\r\n[logfile]\r\nIS=1\r\n");
        PtyGun gun;
        QStringList shown;
        QList<QMessageBox::Icon> icons;
        bool laterLogged = false;
        modal::set_handler([&](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                shown.append(box->text());
                icons.append(box->icon());
            }
            // The box stays open while the next scan is read and a tick meets it.
            if (shown.size() == 1) {
                gun.write("LATER\n");
                laterLogged = QTest::qWaitFor(
                    [&] {
                        const TEwm_Input_Thread::Scan scan = window->FScanThread->scan();
                        if (scan.FReady && scan.FScanText == "LATER")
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
        QVERIFY(laterLogged);
        QCOMPARE(shown, QStringList{QStringLiteral("Invalid port 0")});
        QCOMPARE(icons.constFirst(), QMessageBox::Critical);
        const QStringList lines = log_messages(folder->path());
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：LOST")));
        QVERIFY(lines.contains(QStringLiteral("扫描到企业：LATER")));
        QVERIFY(!lines.contains(QStringLiteral("通讯结束：LOST")));
        QVERIFY(!lines.contains(QStringLiteral("通讯结束：LATER")));
    }

    void threadStuckInTheLibraryAtExitWritesNoMoreLines()
    {
        makeWindow("[logfile]\r\nIS=1\r\n");
        const QString library = path(QStringLiteral("libScanner_Access.so"));
        QVERIFY(QFile::copy(QStringLiteral(STALLING_SCANNER), library));
        window->StartScanner();
        QTRY_VERIFY_WITH_TIMEOUT(log_messages(folder->path()).contains(QStringLiteral("Read(开始)")), kCycleWait);
        window->StopScanner(); // gives up after its wait
        QVERIFY(!window->FScanThread);
        const QStringList atExit = log_messages(folder->path());
        QCOMPARE(atExit.constLast(), QStringLiteral("Read(开始)"));
        window.reset();

        QLibrary stalled(library);
        auto letGo = reinterpret_cast<void (*)()>(stalled.resolve("Scanner_LetGo"));
        QVERIFY(letGo);
        letGo();
        QTest::qWait(1500); // the read returns and the loop sees the stop flag
        QCOMPARE(log_messages(folder->path()), atExit);
    }

    void stopEndsTheThreadAndTheTicks()
    {
        makeWindow();
        window->StartScanner();
        QTRY_VERIFY_WITH_TIMEOUT(window->tmr_Ewm->isActive(), kCycleWait);
        window->StopScanner();
        QVERIFY(!window->FScanThread);
        QTRY_VERIFY(!window->tmr_Ewm->isActive());
    }

private:
    void startScanner(const PtyGun& gun)
    {
        QVERIFY(set_scanner_device(folder->path(), gun.slavePath()));
        QVERIFY(place_scanner_library(folder->path()));
        window->StartScanner();
        QTRY_VERIFY_WITH_TIMEOUT(window->FScanThread && window->FScanThread->FOpened, kCycleWait);
    }
};

QTEST_MAIN(RelayTickTest)
#include "relay_tick_test.moc"
