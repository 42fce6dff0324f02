// How a run or the updater ends: finish, error exit, nothing new at the click, a retry.
#include "kt_update/engine/tmonitor_thread.h"
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tpubinfo.h"
#include "update_run_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Brings the updater window to its different endings and checks what each leaves behind: log lines
// in order, the Tag of the start button, the window's flags and the recorded installer runs. The
// tests share the harness's window, program folder and run log. Settings and service have to be in
// place before the window is built, and the last two tests change what the service answers between
// opening the window and a later run.
class Exits : public UpdateRunTest { };

TEST_F(Exits, TheErrorExitStopsTheMonitorBeforeTheSettingsGoAndAsks)
{
    // No set.ini: the settings error leaves only the error exit on the start button.
    QFile::remove(programFolder + QStringLiteral("/set.ini"));
    window = std::make_unique<TFMain>(QStringLiteral("KT~2.0"));
    ASSERT_TRUE(waitUntil([this] { return window->Btn_Update->isEnabled(); }));
    // Tag tells which role the button has at the moment: 9 is the error exit here, 6 a finished
    // updater in the tests below.
    ASSERT_EQ(window->Btn_Update->Tag, 9);
    window->Btn_Update->click();

    // No wait stands between click() and these checks, so the whole exit has to be done when the
    // click returns.
    EXPECT_EQ(window->pubinfo, nullptr);
    EXPECT_FALSE(window->monitor_started);
    EXPECT_FALSE(window->monitor->IsRun());
    EXPECT_EQ(questions, QStringList { QStringLiteral("系统提示，无法正常完成本次升级，升级失败...") });
    EXPECT_TRUE(window->terminated);
    expectInOrder({ "环境配置检测错误，升级失败...", "开始检测升级...", "关闭自动升级..." });
    // The stopped monitor keeps away from the released settings.
    EXPECT_TRUE(waitUntil([this] { return window->monitor->isFinished(); }));
}

TEST_F(Exits, TheFinishButtonEndsTheUpdaterAfterAnInstallation)
{
    offerOnlineUpdate();
    openWindow();
    runUpdate();
    ASSERT_EQ(window->Btn_Update->Tag, 6);
    window->Btn_Update->click();
    EXPECT_TRUE(window->terminated);
    EXPECT_EQ(window->pubinfo->Isinit, 0);
    EXPECT_EQ(runLog().last(), QStringLiteral("关闭自动升级..."));
}

TEST_F(Exits, NothingNewAtTheClickEndsTheRunAfterTheCheck)
{
    offerOnlineUpdate();
    openWindow();
    // Meanwhile the service has nothing newer than the client's 2.0.
    QFile catalogue(root.filePath(QStringLiteral("catalogue.json")));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadWrite));
    const QByteArray text = catalogue.readAll();
    // Shrinking the file also moves the position back from the end to 0, so the write below
    // replaces the catalogue instead of leaving a gap before it.
    catalogue.resize(0);
    catalogue.write(QByteArray(text).replace("\"3.0\"", "\"2.0\""));
    catalogue.close();
    // Hidden beforehand, so that the visibility check below shows whether this ending brings the
    // window back.
    window->hide();
    runUpdate();

    expectInOrder({ "开始升级准备...", "您使用的已经是最新版本..." });
    // The real line goes on with an address, and a list's contains() matches whole entries only,
    // hence the joined text.
    EXPECT_FALSE(runLog().join(u'\n').contains(QStringLiteral("开始下载>>")));
    EXPECT_EQ(window->Btn_Update->Tag, 6);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(installerRuns().isEmpty());
}

TEST_F(Exits, ASecondRunAfterAFailedDownloadRewritesTheSameFile)
{
    const QString installer = writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({}, { QStringLiteral("--mode"), QStringLiteral("drop") });
    writeSetIni(storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), md5Of(installer)));
    openWindow();
    runUpdate();
    const QString local = programFolder + QStringLiteral("/tmp_up/setup.sh");
    ASSERT_TRUE(window->user_isstop);
    // The second run proves something only if the first one left a truncated file.
    ASSERT_LT(QFileInfo(local).size(), QFileInfo(installer).size());

    QNetworkAccessManager network;
    QNetworkReply* reply = network.post(
        QNetworkRequest(QUrl(serviceUrl(QStringLiteral("/_control?mode=normal")))), QByteArray());
    // The service must have left drop mode before the next run, or that download could be cut as
    // well.
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    reply->deleteLater();
    runUpdate();
    EXPECT_EQ(md5Of(local), md5Of(installer));
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(local).fileName() });
    EXPECT_EQ(window->Btn_Update->Tag, 6);
}

} // namespace
