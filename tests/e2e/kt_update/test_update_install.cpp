// Full online update runs: download, digest, installer exit code, host-software flag.
#include "kt_update/shell/flat_button.h"
#include "kt_update/shell/tpubinfo.h"
#include "update_run_harness.h"

#include <QFileInfo>
#include <QLabel>

namespace {

// Runs complete online updates with a shell script as the installer and checks how its result
// decides the ending. In the two plain tests the script's exit code decides: 0 finishes the
// update, 5 gives the start button back. In the parameterised suite the offer names a host
// program, and the AZCG value written during the run counts instead of the exit code. The offer
// has to exist before the window opens, and the checks read the log, the button and the recorded
// installer runs afterwards.
class OnlineInstall : public UpdateRunTest {
protected:
    QString localFile() const { return programFolder + QStringLiteral("/tmp_up/setup.sh"); }
};

TEST_F(OnlineInstall, AnInstallerEndingWithZeroFinishesTheUpdate)
{
    // This is the served file, whose MD5 the FHASH-WF line must show; localFile() is the
    // downloaded copy that gets run.
    const QString installer = offerOnlineUpdate(0);
    openWindow();
    runUpdate();

    const QString address = serviceUrl(QStringLiteral("/files/setup.sh"));
    expectInOrder({ "开始升级准备...", "发现新版本请您及时升级...", "开始下载>>" + address + "...",
        "下载服务器连接...", "开始下载...", "下载结束...", "下载成功>>" + localFile() + "...",
        "下载服务器断开...", "FHASH-WF->>" + md5Of(installer), "下载完成，...", "下载校验成功...",
        "下载成功，升级开始...", "开始执行升级安装...", "安装成功->0...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(localFile()).fileName() });
    EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("升级完成"));
    EXPECT_EQ(window->Btn_Update->Tag, 6);
    EXPECT_TRUE(window->Btn_Update->isVisible());
    EXPECT_TRUE(window->EHSB_RunMin->isHidden());
    // After a success the close box and the start button share one handler, so either of them ends
    // the updater.
    EXPECT_EQ(window->EB_Close_OnClick, &TFMain::EB_up_successful);
    EXPECT_EQ(window->Btn_Update_OnClick, &TFMain::EB_up_successful);
    EXPECT_EQ(window->Linfo->text(), QStringLiteral("您已成功升级到最新版本！"));
    EXPECT_FALSE(window->user_isstop);
}

TEST_F(OnlineInstall, AnInstallerEndingWithFiveLeavesTheStartButton)
{
    offerOnlineUpdate(5);
    openWindow();
    runUpdate();

    expectInOrder({ "下载校验成功...", "开始执行升级安装...", "执行升级安装失败..." });
    // The ordered match above lets other lines stand in between, so the success line has to be
    // ruled out separately.
    EXPECT_FALSE(runLog().contains("执行升级安装成功..."));
    EXPECT_EQ(installerRuns(), QStringList { QFileInfo(localFile()).fileName() });
    EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("开始升级"));
    // Tag 0 together with the original click handler means that the next click starts another run.
    EXPECT_EQ(window->Btn_Update->Tag, 0);
    EXPECT_TRUE(window->Btn_Update->isVisible());
    EXPECT_TRUE(window->EHSB_RunMin->isHidden());
    EXPECT_EQ(window->Btn_Update_OnClick, &TFMain::Btn_UpdateClick);
}

struct FlagCase {
    const char* before; // left by an earlier installation
    const char* during; // written by this run's installer
    bool installed;
};

class HostSoftwareFlag : public OnlineInstall, public ::testing::WithParamInterface<FlagCase> { };

TEST_P(HostSoftwareFlag, SetByThisRunDecidesInsteadOfTheExitCode)
{
    installerSetsFlag = GetParam().during;
    // The script ends with 5 in all cases, so a success can only come from the flag. The name has
    // outer spaces and mixed case, and the installing cases need it recognised in that form.
    offerOnlineUpdate(5, QStringLiteral(" vxHost "));
    // An empty string stands for no earlier flag at all, so nothing is written then.
    if (*GetParam().before)
        writeHostFlag(GetParam().before);
    openWindow();
    runUpdate();

    EXPECT_EQ(installerRuns().size(), 1);
    if (GetParam().installed) {
        expectInOrder({ "开始执行升级安装...", "安装成功->0...", "执行升级安装成功..." });
        EXPECT_EQ(window->Btn_Update->Tag, 6);
    } else {
        expectInOrder({ "开始执行升级安装...", "执行升级安装失败..." });
        EXPECT_EQ(window->Btn_Update->Tag, 0);
    }
}

// A quoted and padded " 1 " counts as 1, while x or no value does not. The last two cases start
// with AZCG=1 already there: neither leaving it alone nor writing the same value again counts as
// set by this run.
INSTANTIATE_TEST_SUITE_P(Flags, HostSoftwareFlag,
    ::testing::Values(FlagCase { "", "AZCG=1", true }, FlagCase { "AZCG=0", "AZCG=\" 1 \"", true },
        FlagCase { "", "AZCG=x", false }, FlagCase { "", "", false }, FlagCase { "AZCG=1", "", false },
        FlagCase { "AZCG=1", "AZCG=1", false }));

} // namespace
