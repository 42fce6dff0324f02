/*
 * Tests the search for running processes by name and the thread that repeats it. The fixture
 * starts real processes under chosen names, and the monitor reports through the callbacks in its
 * Wiring. Those reports arrive as events posted to the monitor object, so they run only while the
 * test's own thread processes events. The last test withholds them to check that destroying the
 * owner still ends the thread.
 */
#include "core_application.h"
#include "kt_update/engine/tmonitor_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class RelatedProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_core_application(); }

    void TearDown() override
    {
        // This also runs after a failed ASSERT, so no 60-second sleeper outlives its test.
        for (auto& p : running) {
            p->kill();
            p->waitForFinished();
        }
    }

    // A real process whose executable file carries the given name.
    QString start(const QString& exeName)
    {
        const QString path = dir.filePath(exeName);
        // QFile::copy() does not overwrite, so a second start under the same name reuses the copy.
        // It has to be a binary: the executable of a script's process would be the interpreter.
        if (!QFile::exists(path))
            QFile::copy(QStringLiteral("/bin/sleep"), path);
        auto process = std::make_unique<QProcess>();
        process->start(path, { QStringLiteral("60") });
        EXPECT_TRUE(process->waitForStarted());
        running.push_back(std::move(process));
        return path;
    }

    void stopAll()
    {
        for (auto& p : running) {
            p->kill();
            p->waitForFinished();
        }
        running.clear();
    }

    // Processing events here is what lets the monitor's reports run; a plain sleep would leave
    // them queued. The condition is checked once more at the end, because the last round of events
    // may have met it after the time ran out.
    static bool waitUntil(const std::function<bool()>& done, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // Declared before the processes, so the folder is removed only after they are destroyed.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> running;
};

TEST_F(RelatedProcessTest, ProcessExistsFoldsAsciiLettersOnly)
{
    const QString path = start(QStringLiteral("foo.exe"));
    start(QStringLiteral("\u00e4rger.exe"));
    EXPECT_EQ(process_exists(QStringLiteral("foo.exe")), 1);
    EXPECT_EQ(process_exists(QStringLiteral("Foo.EXE")), 1);
    EXPECT_EQ(process_exists(path.toUpper()), 1); // the whole executable path
    EXPECT_EQ(process_exists(QStringLiteral("\u00e4RGER.EXE")), 1);
    EXPECT_EQ(process_exists(QStringLiteral("\u00c4RGER.EXE")), 0); // no folding beyond ASCII
    EXPECT_EQ(process_exists(QStringLiteral("fo.exe")), 0);
    EXPECT_EQ(process_exists(QString()), 0);
}

TEST_F(RelatedProcessTest, CountRunningSkipsEmptySlotsButPausesAfterEach)
{
    start(QStringLiteral("foo.exe"));
    int pauses = 0;
    const RelatedNames names { QStringLiteral(" foo.exe "), QString(), QStringLiteral("FOO.EXE"),
        QStringLiteral("none.exe"), QStringLiteral("   ") };
    // One process gives a count of 2, because " foo.exe " is trimmed and "FOO.EXE" matches it
    // again: names are counted, not processes.
    EXPECT_EQ(count_running(names, [&] { ++pauses; }), 2);
    // Only five slots are filled above, but the pause follows the unfilled ones too, which makes
    // eight.
    EXPECT_EQ(pauses, 8);
}

TEST_F(RelatedProcessTest, MonitorReportsOnlyChangesAndStopsWhenAsked)
{
    struct Report {
        QString message;
        QColor colour;
        bool enabled;
    };
    std::vector<Report> reports;
    bool pending = true;
    int passes = 0; // the monitor takes its input once per pass
    TMonitor_Thread::Wiring wiring;
    wiring.input = [&] {
        ++passes;
        MonitorInput input;
        input.pending = pending;
        // Slot 2 came from a [Monitor] value without a comma: its executable name is empty.
        input.names = { QStringLiteral("Foo.EXE"), QString(), QStringLiteral("bar.exe") };
        return input;
    };
    wiring.report = [&](const QString& m, const QColor& c) { reports.push_back({ m, c, false }); };
    // This writes to the newest entry, so the monitor has to call report before enableStart; on an
    // empty vector back() would be undefined.
    wiring.enableStart = [&](bool e) { reports.back().enabled = e; };

    // Declared after everything the callbacks capture by reference, so it is destroyed first and
    // takes the monitor with it before those variables go, even when an ASSERT leaves early.
    QObject owner;
    auto* monitor = new TMonitor_Thread(wiring, &owner);
    const QString idle = QStringLiteral("开始检测升级...");
    const QString busy = QStringLiteral("相关程序正在运行，必须关闭才能正常升级...");

    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports[0].message, idle);
    EXPECT_EQ(reports[0].colour, QColor(0, 0, 0));
    EXPECT_TRUE(reports[0].enabled);

    start(QStringLiteral("foo.exe"));
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[1].message, busy);
    EXPECT_EQ(reports[1].colour, QColor(0xFF, 0, 0));
    EXPECT_FALSE(reports[1].enabled);

    start(QStringLiteral("bar.exe"));
    // The text stays the same while the count goes from 1 to 2, so it is a change of count that
    // triggers a report.
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports[2].message, busy);
    EXPECT_EQ(monitor->M_Count(), 2);

    // Closing both may pass through a count of one (red again) before the count of none.
    stopAll();
    ASSERT_TRUE(waitUntil([&] { return reports.back().message == idle; }));
    EXPECT_TRUE(reports.back().enabled);

    // Nothing pending: passes check nothing, the count stays 0 and nothing more is shown.
    pending = false;
    const int from = passes;
    // The pass under way may still have taken pending as true. Once two more have begun, that one
    // is over and the number of reports is settled.
    ASSERT_TRUE(waitUntil([&] { return passes >= from + 2; }));
    const size_t shown = reports.size();
    start(QStringLiteral("foo.exe"));
    ASSERT_TRUE(waitUntil([&] { return passes >= from + 5; }));
    EXPECT_EQ(reports.size(), shown);
    EXPECT_EQ(monitor->M_Count(), 0);

    monitor->setIsRun(false);
    EXPECT_TRUE(waitUntil([&] { return monitor->isFinished(); }));
}

// Holds back the monitor's reports: the monitor then waits for the first one for good.
class ReportCatcher : public QObject {
public:
    int held = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only queued calls are swallowed; returning true keeps them from reaching the monitor.
        if (event->type() != QEvent::MetaCall)
            return false;
        ++held;
        return true;
    }
};

TEST_F(RelatedProcessTest, DestroyingTheOwnerStopsAMonitorThatWaitsForItsReport)
{
    int reports = 0;
    TMonitor_Thread::Wiring wiring;
    wiring.input = [] { return MonitorInput {}; };
    wiring.report = [&reports](const QString&, const QColor&) { ++reports; };
    wiring.enableStart = [](bool) {};
    auto owner = std::make_unique<QObject>();
    auto* monitor = new TMonitor_Thread(wiring, owner.get());
    ReportCatcher catcher;
    // The thread may already have posted its report, but delivery needs this thread to process
    // events, so the filter is still in time.
    monitor->installEventFilter(&catcher);
    QDeadlineTimer deadline(10000);
    while (catcher.held == 0 && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(monitor, QEvent::MetaCall);
        QThread::msleep(5);
    }
    ASSERT_EQ(catcher.held, 1) << "the monitor never sent its first report";

    // A destruction that does not wake the waiting monitor never returns.
    std::promise<void> destroyed;
    // A hung destructor would block this thread, and no expectation could then fail. The second
    // thread ends the whole test program after 10 seconds instead.
    std::thread watchdog([done = destroyed.get_future()] {
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fputs("the monitor's destruction hangs\n", stderr);
            std::abort();
        }
    });
    owner.reset();
    destroyed.set_value();
    // Destroying a std::thread that is still joinable would terminate the program.
    watchdog.join();
    // Delivers whatever is still queued, to show that the withheld report does not run after the
    // monitor is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
}

} // namespace
