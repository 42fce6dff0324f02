// An interrupted installer download continued by the next run, against a server with ranges.
#include "kt_update/engine/partial_download.h"
#include "kt_update/shell/flat_button.h"
#include "tests/unit/kt_update_engine/scripted_http_server.h"
#include "update_run_harness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>

namespace {

using Served = ScriptedHttpServer::RangedFile;

class Resume : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        // A runnable installer made large by a comment line, so that a drop lands mid-body.
        QFile script(writeInstaller(QStringLiteral("setup.sh"), 0));
        script.open(QIODevice::ReadOnly);
        installer = script.readAll() + "# " + QByteArray(600 * 1024, 'x') + "\n";
        script.close();
        QFile served(script.fileName());
        served.open(QIODevice::WriteOnly | QIODevice::Truncate);
        served.write(installer);
        dropAt = installer.size() * 6 / 10;
    }
    // The window of a stored update of the installer at the address.
    void open(const QString& address)
    {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex().toUpper());
        writeSetIni(storedSettings(address, digest));
        openWindow();
        QObject::connect(window->PB_down, &QProgressBar::valueChanged, window.get(), [this](int value) {
            if (value > 0 && firstProgress < 0) {
                firstProgress = value;
                maximumThen = window->PB_down->maximum();
            }
        });
    }
    void openScripted() { open(QString::fromLatin1(server.url("/files/setup.sh"))); }

    QString path() const { return programFolder + QStringLiteral("/tmp_up/setup.sh"); }
    QString recordPath() const { return partial_record_path(path()); }
    qint64 onDisk() const { return QFileInfo(path()).size(); }

    // The first run ends with the connection dropped at about 60 %.
    void dropFirstRun(QByteArray body = {})
    {
        server.serveFile({ body.isEmpty() ? installer : body, "\"v1\"", dropAt });
        runUpdate();
        expectInOrder({ "开始下载...", "下载结束...", "下载失败，升级中止...", "下载升级文件失败..." });
        ASSERT_EQ(onDisk(), dropAt);
        ASSERT_TRUE(QFile::exists(recordPath()));
        firstProgress = -1;
    }
    void expectInstalledOnce()
    {
        expectInOrder({ "下载成功>>" + path() + "...", "下载校验成功...", "执行升级安装成功..." });
        EXPECT_EQ(installerRuns().size(), 1);
        EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("升级完成"));
        EXPECT_FALSE(QFile::exists(recordPath()));
    }
    // The second run asks for the rest, gets the whole file and installs it.
    void expectStartOver(const Served& second)
    {
        server.serveFile(second);
        runUpdate();
        EXPECT_FALSE(server.lastRequestHeader("Range").isEmpty());
        EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
        EXPECT_FALSE(runLog().contains(continuedLine()));
        expectInstalledOnce();
    }
    QString continuedLine() const { return QStringLiteral("继续下载>>%1...").arg(dropAt); }

    ScriptedHttpServer server;
    QByteArray installer;
    qint64 dropAt = 0;
    int firstProgress = -1;
    int maximumThen = -1;
};

TEST_F(Resume, ASecondRunFetchesOnlyTheRestAndInstalls)
{
    openScripted();
    dropFirstRun();
    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + QByteArray::number(dropAt) + "-");
    EXPECT_EQ(server.lastRequestHeader("If-Range"), "\"v1\"");
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size() - dropAt);
    expectInOrder({ "开始下载>>" + QString::fromLatin1(server.url("/files/setup.sh")) + "...", continuedLine(),
        "开始下载...", "下载结束..." });
    EXPECT_GE(firstProgress, dropAt); // the bar shows the whole file, from where it stood
    EXPECT_EQ(maximumThen, installer.size());
    expectInstalledOnce();
}

TEST_F(Resume, AFileReplacedOnTheServerIsFetchedWhole)
{
    openScripted();
    QByteArray broken = installer;
    broken[broken.size() - 10] = 'y';
    dropFirstRun(broken);
    expectStartOver({ installer, "\"v2\"" });
}

TEST_F(Resume, AServerThatIgnoresRangesSendsTheWholeFile)
{
    openScripted();
    dropFirstRun();
    expectStartOver({ installer, "\"v1\"", -1, true });
}

TEST_F(Resume, AnAnswerThatDoesNotContinueTheFileFailsAndTheNextRunStartsOver)
{
    openScripted();
    dropFirstRun();
    server.serveFile({ installer, "\"v1\"", -1, false, 1 });
    runUpdate();
    EXPECT_EQ(onDisk(), dropAt); // nothing appended
    EXPECT_TRUE(installerRuns().isEmpty());
    expectInOrder({ "下载失败，升级中止...", "下载升级文件失败...", "下载失败，升级中止...", "下载升级文件失败..." });
    EXPECT_FALSE(QFile::exists(recordPath()));

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
    expectInstalledOnce();
}

TEST_F(Resume, ACorruptedPartialFileFailsItsDigestAndIsNeverContinuedAgain)
{
    openScripted();
    dropFirstRun();
    QFile partial(path());
    ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
    partial.seek(dropAt - 100);
    partial.write("flipped bytes");
    partial.close();

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_TRUE(runLog().contains(continuedLine()));
    expectInOrder({ "下载完成，...", "网络异常，下载升级文件失败..." });
    EXPECT_TRUE(installerRuns().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(recordPath()));

    runUpdate();
    EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size());
    expectInstalledOnce();
}

TEST_F(Resume, AStopMidBodyKeepsThePartialFileForTheNextRun)
{
    openScripted();
    server.serveFile({ installer, "\"v1\"", -1, false, 0, 300 });
    stopWhen([this] { return window->PB_down->value() > 0; });
    runUpdate();
    expectInOrder({ "用户升级中止...", "下载失败，升级中止...", "下载升级文件失败..." });
    const qint64 kept = onDisk();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, installer.size());
    EXPECT_TRUE(QFile::exists(recordPath()));

    server.serveFile({ installer, "\"v1\"" });
    runUpdate();
    EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(server.lastBodyBytesSent(), installer.size() - kept);
    expectInstalledOnce();
}

TEST_F(Resume, TheUpdateServiceStandInContinuesADroppedDownload)
{
    startService({}, { QStringLiteral("--mode"), QStringLiteral("drop") });
    open(serviceUrl(QStringLiteral("/files/setup.sh")));
    runUpdate();
    const qint64 kept = onDisk();
    ASSERT_EQ(kept, installer.size() / 2);
    ASSERT_EQ(QProcess::execute(QStringLiteral("curl"),
                  { QStringLiteral("-sf"), QStringLiteral("-X"), QStringLiteral("POST"),
                      serviceUrl(QStringLiteral("/_control?mode=normal")) }),
        0);
    runUpdate();
    EXPECT_TRUE(runLog().contains(QStringLiteral("继续下载>>%1...").arg(kept)));
    expectInstalledOnce();
}

} // namespace
