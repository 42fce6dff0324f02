// The staged KT_Update executable itself, in a copied program folder on a virtual X display:
// started with its update parameter, its buttons pressed like a user would.
#include "update_run_harness.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// The folder as built: the service signs with a key it writes into the folder's key list.
class StagedProgram : public UpdateRunTest {
protected:
    bool signedUpdates() const override { return true; }
};

TEST_F(StagedProgram, TheStagedProgramDownloadsInstallsAndEnds)
{
    const QString installer = offerOnlineUpdate();

    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QStringLiteral("xvfb-run"),
        { QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
            qEnvironmentVariable("SOURCE_DIR")
                + QStringLiteral("/tests/e2e/kt_update/drive_staged_update.sh"),
            programFolder });
    ASSERT_TRUE(run.waitForFinished(240000));
    EXPECT_EQ(run.exitCode(), 0) << runLog().join(u'\n').toStdString();

    const QString local = programFolder + QStringLiteral("/tmp_up/setup.sh");
    expectInOrder({ "启动自动升级...", "发现新版本请您及时升级...", "开始升级准备...", "下载服务器连接...",
        "成功连接到升级服务器....", "开始下载...", "下载结束...", "下载成功>>" + local + "...",
        "准备挂断连接....", "下载服务器断开...", "连接已经挂断....", "FHASH-WF->>" + md5Of(installer),
        "下载校验成功...", "执行升级安装成功...", "关闭自动升级..." });
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(local).fileName() });
}

} // namespace
