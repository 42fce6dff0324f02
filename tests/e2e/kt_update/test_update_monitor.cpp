// The related-process monitor in the window, with real processes.
#include "kt_update/shell/flat_button.h"
#include "update_run_harness.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

namespace {

// Checks with real processes how the window reacts to a related program that is running. SetUp()
// stores the watched names before a test opens the window, start() launches a process under such a
// name, and TearDown() ends the processes still held in the shared list. One test follows the
// start button while no update runs, the other starts the program in the middle of a download.
class WindowMonitor : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        const QString installer = writeInstaller(QStringLiteral("setup.sh"), 0);
        startService({});
        IniSections settings
            = storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), md5Of(installer));
        // Slot 2 has no comma: its executable name is empty and the slot is skipped.
        settings.insert(QStringLiteral("Monitor"),
            { { QStringLiteral("Process_1"), QStringLiteral("Foo,Foo.EXE") },
                { QStringLiteral("Process_2"), QStringLiteral("NoComma") } });
        writeSetIni(settings);
    }
    void TearDown() override
    {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
        UpdateRunTest::TearDown();
    }
    // Runs a copy of sleep, so that the process carries the name of the copy. The returned
    // reference stays valid when later calls grow the vector, because the vector holds pointers
    // and not the processes themselves.
    QProcess& start(const QString& exeName)
    {
        const QString path = root.filePath(exeName);
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(path, { QStringLiteral("120") });
        EXPECT_TRUE(processes.back()->waitForStarted());
        return *processes.back();
    }
    QString status() const { return window->Label1->text(); }
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(WindowMonitor, DisablesTheStartButtonWhileARelatedProgramRuns)
{
    openWindow();
    EXPECT_EQ(status(), QStringLiteral(">>>开始检测升级..."));

    // The setting says Foo.EXE, so this also needs a match that ignores case.
    QProcess& foo = start(QStringLiteral("foo.exe"));
    ASSERT_TRUE(waitUntil([this] { return !window->Btn_Update->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral(">>>相关程序正在运行，必须关闭才能正常升级..."));
    EXPECT_EQ(window->count_related(), 1);

    // This process has the name of the slot without a comma; the count stays at 1 because that
    // slot is skipped.
    start(QStringLiteral("NoComma"));
    EXPECT_EQ(window->count_related(), 1);

    foo.kill();
    // Waiting also reaps the killed child, so that no defunct process of that name is left to be
    // counted.
    foo.waitForFinished();
    ASSERT_TRUE(waitUntil([this] { return window->Btn_Update->isEnabled(); }));
    EXPECT_EQ(status(), QStringLiteral(">>>开始检测升级..."));
    // One line comes from the opening and one from the return to normal: the monitor logs a change
    // of state, not every look at the processes.
    EXPECT_EQ(runLog().count(QStringLiteral("开始检测升级...")), 2);
    EXPECT_EQ(runLog().count(QStringLiteral("相关程序正在运行，必须关闭才能正常升级...")), 1);
}

TEST_F(WindowMonitor, AfterTheStartTheInstallationWarnsAndTheButtonNoLongerFollows)
{
    openWindow();
    // A related program starts while the installer is being downloaded.
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll] {
        if (window->PB_down->isVisible() && window->down_client) {
            // Stopped before the launch, so that later ticks do not start a second process.
            poll->stop();
            start(QStringLiteral("foo.exe"));
        }
    });
    poll->start(10);
    runUpdate();

    EXPECT_TRUE(questions.contains(QStringLiteral("系统提示：相关程序正在运行，关闭后才能成功升级...")));
    expectInOrder({ "下载校验成功...", "开始执行升级安装...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns().size(), 1);
    EXPECT_TRUE(window->Btn_Update->isEnabled());
    // The monitor's own line stays away once the run has begun; the warning above comes from the
    // installation step.
    EXPECT_FALSE(runLog().contains(QStringLiteral("相关程序正在运行，必须关闭才能正常升级...")));
}

} // namespace
