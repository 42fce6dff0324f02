// Failed transfers, the stop button and the proxy, in stored mode against the stand-in.
#include "kt_update/engine/http_download.h"
#include "kt_update/shell/flat_button.h"
#include "update_run_harness.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

class Transfer : public UpdateRunTest {
protected:
    // The stand-in serves setup.sh in the given test mode; set.ini records it with its digest.
    void storedUpdate(const QStringList& serviceArguments, IniSections extra = {})
    {
        const QString installer = writeInstaller(QStringLiteral("setup.sh"), 0);
        startService({}, serviceArguments);
        IniSections settings
            = storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), md5Of(installer));
        settings.insert(extra);
        writeSetIni(settings);
    }
    void expectFailedDownload()
    {
        expectInOrder({ "开始下载>>" + serviceUrl(QStringLiteral("/files/setup.sh")) + "...",
            "下载失败，升级中止...", "下载升级文件失败..." });
        EXPECT_FALSE(runLog().contains("下载成功>>" + programFolder + "/tmp_up/setup.sh..."));
        EXPECT_TRUE(installerRuns().isEmpty());
        EXPECT_TRUE(window->Btn_Update->isVisible());
        EXPECT_EQ(window->Btn_Update->text(), QStringLiteral("开始升级"));
        EXPECT_EQ(window->Btn_Update->Tag, 0);
        EXPECT_EQ(window->Btn_Update_OnClick, &TFMain::Btn_UpdateClick);
        EXPECT_TRUE(window->EHSB_stop->isHidden());
        EXPECT_TRUE(window->EHSB_RunMin->isHidden());
        EXPECT_TRUE(window->user_isstop);
        EXPECT_EQ(window->down_client, nullptr);
    }
    // Presses the stop button as soon as the download client has connected.
    void stopOnceConnected()
    {
        auto* poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll] {
            if (window->down_client && window->down_client->connected()) {
                poll->stop();
                window->EHSB_stop->click();
            }
        });
        poll->start(10);
    }
};

class FailingServer : public Transfer, public ::testing::WithParamInterface<const char*> { };

TEST_P(FailingServer, EndsTheRunAsAFailedDownload)
{
    // A stalled server would otherwise hold the test for the 30 s read time-out.
    qputenv("KT_UPDATE_TEST_READ_TIMEOUT_MS", "1500");
    storedUpdate({ QStringLiteral("--mode"), QString::fromLatin1(GetParam()) });
    openWindow();
    runUpdate();
    qunsetenv("KT_UPDATE_TEST_READ_TIMEOUT_MS");
    expectFailedDownload();
    EXPECT_TRUE(QFile::exists(programFolder + QStringLiteral("/tmp_up/setup.sh")));
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingServer, ::testing::Values("redirect", "404", "drop", "stall"));

TEST_F(Transfer, AConfirmedStopEndsTheDownload)
{
    storedUpdate({ QStringLiteral("--latency-ms"), QStringLiteral("5000") });
    openWindow();
    stopOnceConnected();
    runUpdate();
    EXPECT_EQ(questions, QStringList { QStringLiteral("系统提示：您是否确定中止本次新版本的下载...") });
    expectInOrder({ "下载服务器连接...", "用户升级中止..." });
    expectInOrder({ "下载失败，升级中止...", "下载升级文件失败..." });
    expectFailedDownload();
}

TEST_F(Transfer, ADeclinedStopLeavesTheTransferRunning)
{
    answer = [](const QString&) { return 7; };
    storedUpdate({ QStringLiteral("--latency-ms"), QStringLiteral("1500") });
    openWindow();
    stopOnceConnected();
    runUpdate();
    EXPECT_EQ(questions, QStringList { QStringLiteral("系统提示：您是否确定中止本次新版本的下载...") });
    EXPECT_FALSE(runLog().contains("用户升级中止..."));
    expectInOrder(
        { "下载成功>>" + programFolder + "/tmp_up/setup.sh...", "下载校验成功...", "执行升级安装成功..." });
    EXPECT_EQ(installerRuns().size(), 1);
}

TEST_F(Transfer, GoesThroughTheConfiguredProxy)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString log = root.filePath(QStringLiteral("tinyproxy.log"));
    const QString config = root.filePath(QStringLiteral("tinyproxy.conf"));
    QFile conf(config);
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 4\n"
                              "LogFile \"%2\"\nLogLevel Info\n")
                   .arg(port)
                   .arg(log)
                   .toUtf8());
    conf.close();
    QProcess proxy;
    proxy.start(QStringLiteral("tinyproxy"), { QStringLiteral("-d"), QStringLiteral("-c"), config });
    ASSERT_TRUE(proxy.waitForStarted());
    ASSERT_TRUE(waitUntil([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    }));

    storedUpdate({},
        { { QStringLiteral("Proxy"),
            { { QStringLiteral("UseProxy"), QStringLiteral("1") },
                { QStringLiteral("ProxyIP"), QStringLiteral("127.0.0.1") },
                { QStringLiteral("ProxyPort"), QString::number(port) } } } });
    openWindow();
    runUpdate();
    proxy.terminate();
    proxy.waitForFinished();

    expectInOrder({ "下载校验成功...", "执行升级安装成功..." });
    QFile proxyLog(log);
    ASSERT_TRUE(proxyLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(proxyLog.readAll().contains("GET " + serviceUrl(QStringLiteral("/files/setup.sh")).toUtf8()));
}

} // namespace
