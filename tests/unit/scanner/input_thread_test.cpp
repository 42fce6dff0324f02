// The scanner reading thread against the staged Scanner_Access library and a pseudo-terminal gun.
#include "common/program_folder.h"
#include "quillon/scanner/tewm_input_thread.h"
#include "quillon/shell/log_file.h"
#include "tests/unit/scanner/log_reader.h"
#include "tests/unit/scanner/pty_gun.h"
#include "tests/unit/scanner/scanner_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs the scanner thread against a temporary program folder and checks it mainly through what it
// logs and the state it exposes. A fixture test places or withholds the library and the device,
// starts the thread, then polls until the expected lines or flags appear, because the thread works
// at its own pace. Polling also runs the test thread's Qt events, which the relay timer depends
// on. Log lines are compared by position, so their order within a cycle is part of what is fixed
// here. The queue that holds scans for the relay is tested on its own, without a thread.
const QString kLoadStart = QStringLiteral("加载(开始)");
const QString kLoadOk = QStringLiteral("加载(结束_成功)");
const QString kLoadFailed = QStringLiteral("加载(结束_失败)");
const QString kNoDriver = QStringLiteral("Open(驱动加载失败_Continue)");
const QString kArrow = QStringLiteral("→");

// Polls every 20 ms or so. The condition is tested before the clock, so one that already holds
// returns true without sleeping, and one that turns true during the last sleep still counts.
template <typename Condition>
bool wait_for(Condition condition, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        // Queued calls to objects of the test thread, such as the relay timer, are delivered only
        // here; a plain sleep would leave them waiting.
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

class InputThread : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as the
        // application, hence static.
        static int argc = 1;
        static char name[] = "input_thread_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        set_log_clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        set_program_folder_override(folder.path());
        QFile ini(folder.filePath(QStringLiteral("iniSys.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[logfile]\r\nIS=1\r\n");
    }

    void TearDown() override
    {
        // The pointer is already null when a test has seen the thread delete itself. Otherwise the
        // thread must be stopped and joined before the fixture's members go, since it was given
        // the address of relayTimer.
        if (thread) {
            thread->Stop();
            thread->wait();
            // With no event loop running, processEvents leaves deferred deletions pending, so they
            // are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        set_program_folder_override({});
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    void placeLibrary() { ASSERT_TRUE(place_scanner_library(folder.path())); }
    void setDevice(const QString& device) { ASSERT_TRUE(set_scanner_device(folder.path(), device)); }

    void start()
    {
        thread = new TEwm_Input_Thread(&relayTimer);
        thread->start();
    }

    QStringList log() const { return log_messages(folder.path()); }

    // Counts whole-line matches and accepts more than asked for, because the thread keeps logging
    // while the test looks.
    bool logHas(const QString& line, int times = 1) const { return log().count(line) >= times; }

    // Returns the snapshot that matched rather than reading again, as the next cycle empties a
    // ready scan. After a timeout it returns the last snapshot seen, and the caller's checks then
    // fail on it.
    TEwm_Input_Thread::Scan waitForScan(const QByteArray& text)
    {
        TEwm_Input_Thread::Scan scan;
        wait_for([&] {
            scan = thread->scan();
            return scan.FReady && scan.FScanText == text;
        });
        return scan;
    }

    QTemporaryDir folder;
    QTimer relayTimer;
    // Does not own the thread; it turns null when the thread is deleted, which TearDown and the
    // stop test rely on.
    QPointer<TEwm_Input_Thread> thread;
};

TEST_F(InputThread, WithoutLibraryLogsFourLinesEveryCycleUntilItIsPlaced)
{
    start();
    ASSERT_TRUE(wait_for([&] { return logHas(kNoDriver, 2); }));
    EXPECT_FALSE(thread->FDriverFound);
    EXPECT_FALSE(thread->FLoaded);
    const QStringList lines = log();
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_EQ(lines[cycle * 4], kLoadStart);
        EXPECT_TRUE(lines[cycle * 4 + 1].startsWith(QStringLiteral("扫描枪驱动加载失败：")));
        EXPECT_TRUE(lines[cycle * 4 + 1].endsWith(QStringLiteral("(126)"))) << lines[cycle * 4 + 1].toStdString();
        EXPECT_EQ(lines[cycle * 4 + 2], kLoadFailed);
        EXPECT_EQ(lines[cycle * 4 + 3], kNoDriver);
    }

    // The device is set first because the running thread may load the library as soon as it
    // appears. No such device exists; only the loading matters here.
    setDevice(path(QStringLiteral("absent-gun")));
    placeLibrary();
    ASSERT_TRUE(wait_for([&] { return logHas(QStringLiteral("扫描枪驱动加载成功")); }));
    EXPECT_TRUE(wait_for([&] { return thread->FDriverFound && thread->FLoaded; }));
}

TEST_F(InputThread, LibraryThatCannotBeLoadedIsFoundButNeverOpened)
{
    QFile junk(path(QStringLiteral("libScanner_Access.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    start();
    ASSERT_TRUE(wait_for([&] { return logHas(kNoDriver, 2); }));
    EXPECT_TRUE(thread->FDriverFound);
    EXPECT_FALSE(thread->FLoaded);
    EXPECT_FALSE(thread->FOpened);
    const QStringList lines = log();
    EXPECT_EQ(lines.mid(0, 4).count(kLoadStart), 1);
    EXPECT_FALSE(lines[1].endsWith(QStringLiteral("(126)")));
    // A file that is present but unloadable ends in another code than the missing file of the test
    // above, which gives 126.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("(193)"))) << lines[1].toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Open(开始)")).size(), 0);
}

TEST_F(InputThread, OpenFailingIsRetriedUntilTheGunIsThere)
{
    placeLibrary();
    const QString link = path(QStringLiteral("gun"));
    setDevice(link);
    start();
    ASSERT_TRUE(wait_for([&] { return logHas(QStringLiteral("Open(结束_失败_Continue)"), 2); }));
    EXPECT_TRUE(thread->FDriverFound);
    EXPECT_FALSE(thread->FOpened);

    PtyGun gun;
    // The thread is already retrying this path, so creating the link is what lets a later cycle
    // open the gun.
    ASSERT_TRUE(QFile::link(gun.slavePath(), link));
    ASSERT_TRUE(wait_for([&] { return logHas(QStringLiteral("Read(结束)")); }));
    EXPECT_TRUE(thread->FOpened);

    const QStringList lines = log();
    // The line about the driver being loaded comes in the first cycle only; the second goes
    // straight from the start to the successful end.
    const QStringList expectedStart{kLoadStart, QStringLiteral("扫描枪驱动加载成功"), kLoadOk, QStringLiteral("Open(开始)"),
                                    QStringLiteral("Open(结束_失败_Continue)"), kLoadStart, kLoadOk, QStringLiteral("Open(开始)")};
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    const qsizetype opened = lines.indexOf(QStringLiteral("Open(结束_成功)"));
    ASSERT_GT(opened, 0);
    EXPECT_EQ(lines.mid(opened - 3, 6),
              (QStringList{kLoadStart, kLoadOk, QStringLiteral("Open(开始)"), QStringLiteral("Open(结束_成功)"),
                           QStringLiteral("Read(开始)"), QStringLiteral("Read(结束)")}));
}

TEST_F(InputThread, ScansArePublishedWithTheirFields)
{
    placeLibrary();
    PtyGun gun;
    setDevice(gun.slavePath());
    start();
    ASSERT_TRUE(wait_for([&] { return thread->FOpened.load(); }));

    // Outer blanks and the line end are stripped, and three pieces are too few to give fields; the
    // next scan has four and does.
    gun.write(to_gbk(QStringLiteral(" A1→B2→C3 \r\n")));
    auto scan = waitForScan(to_gbk(QStringLiteral("A1→B2→C3")));
    EXPECT_TRUE(scan.FReady);
    EXPECT_TRUE(scan.FScanFields.isEmpty());

    gun.write(to_gbk(QStringLiteral("N:青禾→S91→J6→Dx\r")));
    scan = waitForScan(to_gbk(QStringLiteral("N:青禾→S91→J6→Dx")));
    EXPECT_EQ(scan.FScanFields, (QList<QByteArray>{to_gbk(QStringLiteral("青禾")), "91", "6", "x"}));

    // Double-byte characters at the cut points are split: two bytes off the first piece, one off the rest.
    gun.write(to_gbk(QStringLiteral("企业→名称→税→号\n")));
    scan = waitForScan(to_gbk(QStringLiteral("企业→名称→税→号")));
    EXPECT_EQ(scan.FScanFields, (QList<QByteArray>{to_gbk(QStringLiteral("业")), to_gbk(QStringLiteral("名称")).mid(1),
                                                   to_gbk(QStringLiteral("税")).mid(1), to_gbk(QStringLiteral("号")).mid(1)}));

    // Pieces no longer than their cut give empty fields, yet the list still has four entries,
    // unlike the three-piece scan.
    gun.write(to_gbk(QStringLiteral("ab→c→d→e\n")));
    scan = waitForScan(to_gbk(QStringLiteral("ab→c→d→e")));
    EXPECT_EQ(scan.FScanFields, (QList<QByteArray>{"", "", "", ""}));

    // No line end follows, so the scan is delivered on length alone; the differing last byte shows
    // that the tail arrived too.
    QByteArray endless(5120, 'x');
    endless[5119] = 'Z';
    gun.write(endless);
    scan = waitForScan(endless);
    EXPECT_EQ(scan.FScanText.size(), 5120);

    // A ready scan is emptied at the start of the next cycle; every scan read waits for the relay.
    ASSERT_TRUE(wait_for([&] { return !thread->scan().FReady; }));
    EXPECT_TRUE(thread->scan().FScanText.isEmpty());
    // One entry for each of the five writes, including the scan without fields.
    EXPECT_EQ(thread->FPending.size(), 5);
    EXPECT_EQ(thread->FPending.front()->text, to_gbk(QStringLiteral("A1→B2→C3")));

    const QStringList lines = log();
    const qsizetype parsed = lines.indexOf(QStringLiteral("Read(解析开始)"));
    ASSERT_GT(parsed, 0);
    EXPECT_EQ(lines.mid(parsed - 2, 4), (QStringList{QStringLiteral("Read(开始)"), QStringLiteral("Read(结束)"),
                                                     QStringLiteral("Read(解析开始)"), QStringLiteral("Read(解析结束)")}));
    // After parsing, the cycle is over and the next one begins with the load step again.
    EXPECT_EQ(lines.mid(parsed + 2, 2), (QStringList{kLoadStart, kLoadOk}));
}

// Full: the waiting scans stay as they are and the newest is refused and counted.
TEST(ScanQueueBound, KeepsTheOldestAndRefusesTheNewest)
{
    ScanQueue queue;
    for (int i = 0; i < ScanQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.push({ QByteArray::number(i), {} }));
    EXPECT_FALSE(queue.push({ "late", {} }));
    EXPECT_FALSE(queue.push({ "later", {} }));
    EXPECT_EQ(queue.size(), ScanQueue::kCapacity);
    EXPECT_EQ(queue.refused(), 2u);
    EXPECT_EQ(queue.front()->text, "0");
    queue.pop();
    EXPECT_EQ(queue.front()->text, "1");
    EXPECT_TRUE(queue.push({ "room again", {} }));
    // The queue now holds "1" up to the last number, then "room again". Popping one less than the
    // capacity leaves just the newcomer, which shows that it joined at the back.
    for (int i = 1; i < ScanQueue::kCapacity; ++i)
        queue.pop();
    EXPECT_EQ(queue.front()->text, "room again");
    queue.pop();
    EXPECT_FALSE(queue.front());
    queue.pop(); // empty: nothing happens
    EXPECT_EQ(queue.size(), 0);
}

TEST_F(InputThread, StopEndsTheLoopAndSwitchesTheRelayTimer)
{
    start();
    // A QTimer can be started and stopped only from its own thread, here the test's, so both
    // changes show up while wait_for processes events.
    ASSERT_TRUE(wait_for([&] { return relayTimer.isActive(); }));
    EXPECT_EQ(relayTimer.interval(), 800);
    thread->Stop();
    ASSERT_TRUE(thread->wait(5000));
    EXPECT_TRUE(wait_for([&] { return !relayTimer.isActive(); }));
    // The thread has been joined, so nothing can be logged after this line.
    EXPECT_EQ(log().constLast(), QStringLiteral("流程完成"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull()) << "the thread frees itself";
}

} // namespace
