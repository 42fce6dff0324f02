// Failed transfers, the stop button and the proxy, in stored mode against the stand-in.
#include "kt_update/engine/http_download.h"
#include "kt_update/shell/flat_button.h"
#include "tests/unit/kt_update_engine/scripted_http_server.h"
#include "update_run_harness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Accepts each connection at once but relays it to the target only after holdMs: a client
// that speaks first (a TLS hello) waits in its handshake meanwhile.
class HoldingRelay : public QObject {
public:
    // Listens on a port picked by the system, which port() then reports. Each accepted client gets
    // its own upstream socket once the hold is over.
    HoldingRelay(quint16 target, int holdMs)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this, target, holdMs] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                client->setParent(this);
                // The client is the timer's context, so a client destroyed during the hold never
                // opens an upstream connection.
                QTimer::singleShot(holdMs, client, [this, client, target] {
                    auto* upstream = new QTcpSocket(client);
                    // Bytes that came in during the hold, such as a hello sent at 0 ms of a 3000
                    // ms hold, are still in the client's buffer. Their readyRead has already
                    // fired, so they must be forwarded here.
                    connect(upstream, &QTcpSocket::connected, client,
                        [client, upstream] { upstream->write(client->readAll()); });
                    // While the upstream is still connecting the bytes stay buffered, and the
                    // connected handler above sends them.
                    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                        if (upstream->state() == QAbstractSocket::ConnectedState)
                            upstream->write(client->readAll());
                    });
                    connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                    connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                    upstream->connectToHost(QHostAddress::LocalHost, target);
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
};

class Transfer : public UpdateRunTest {
protected:
    // The stand-in serves setup.sh in the given test mode; set.ini records it with its digest.
    void storedUpdate(const QStringList& serviceArguments, IniSections extra = {})
    {
        // The order matters: the digest needs the finished installer, and serviceUrl needs a
        // running service to know its port.
        const QString installer = writeInstaller(QStringLiteral("setup.sh"), 0);
        startService({}, serviceArguments);
        IniSections settings
            = storedSettings(serviceUrl(QStringLiteral("/files/setup.sh")), md5Of(installer));
        // Whole sections are inserted, so an extra section with the name of a stored one replaces
        // it instead of merging with it.
        settings.insert(extra);
        writeSetIni(settings);
    }
    // Holds for a server failure and for a confirmed stop alike: the run log ends in failure, no
    // installer has run and the window is ready for another press.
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
        // Expected after a server failure too, so the flag alone does not show that the user
        // pressed stop.
        EXPECT_TRUE(window->user_isstop);
        EXPECT_EQ(window->down_client, nullptr);
    }
    // Presses the stop button as soon as the download client has connected.
    void stopOnceConnected()
    {
        // The client pointer is tested first because it is null outside a download.
        stopWhen([this] { return window->down_client && window->down_client->connected(); });
    }
    // set.ini of a stored update served by the scripted server, slowly.
    QByteArray slowStoredUpdate(int size)
    {
        QByteArray body(size, 'x');
        scripted.answer(ScriptedHttpServer::Mode::SlowBody, body);
        // The digest is the true one for the body, so a run that is expected to fail cannot owe
        // its failure to a mismatch.
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex().toUpper());
        writeSetIni(storedSettings(QString::fromLatin1(scripted.url("/setup.bin")), digest));
        return body;
    }
    qint64 downloadedSize() const
    {
        // A file that does not exist yet counts as size 0, so this can be polled from the start of
        // a run.
        return QFileInfo(programFolder + QStringLiteral("/tmp_up/setup.bin")).size();
    }

    ScriptedHttpServer scripted;
};

class FailingServer : public Transfer, public ::testing::WithParamInterface<const char*> { };

TEST_P(FailingServer, EndsTheRunAsAFailedDownload)
{
    // A stalled server would otherwise hold the test for the 30 s read time-out.
    qputenv("KT_UPDATE_TEST_READ_TIMEOUT_MS", "1500");
    storedUpdate({ QStringLiteral("--mode"), QString::fromLatin1(GetParam()) });
    openWindow();
    runUpdate();
    // The environment belongs to the whole process, so the short time-out would otherwise carry
    // over into later tests.
    qunsetenv("KT_UPDATE_TEST_READ_TIMEOUT_MS");
    expectFailedDownload();
    // The target file is left behind even when the download fails, so its existence is no sign of
    // success.
    EXPECT_TRUE(QFile::exists(programFolder + QStringLiteral("/tmp_up/setup.sh")));
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingServer, ::testing::Values("redirect", "404", "drop", "stall"));

TEST_F(Transfer, AConfirmedStopEndsTheDownload)
{
    // Five seconds without a reply leave the 10 ms poll ample time to see the connection and press
    // stop.
    storedUpdate({ QStringLiteral("--latency-ms"), QStringLiteral("5000") });
    openWindow();
    // Has to be armed before runUpdate, which returns only when the run is over, and after
    // openWindow, because the poll timer belongs to the window.
    stopOnceConnected();
    runUpdate();
    EXPECT_EQ(questions, QStringList { QStringLiteral("系统提示：您是否确定中止本次新版本的下载...") });
    expectInOrder({ "下载服务器连接...", "用户升级中止..." });
    // Each expectInOrder call searches from the top of the log, so this one does not check the
    // order against the stop message above.
    expectInOrder({ "下载失败，升级中止...", "下载升级文件失败..." });
    expectFailedDownload();
}

TEST_F(Transfer, AStopDuringTheTlsHandshakeEndsTheRunAndAPressMeanwhileStartsNone)
{
    const QString installer = writeInstaller(QStringLiteral("setup.sh"), 0);
    startService({}, {}, true);
    HoldingRelay relay(quint16(service->port()), 3000);
    QString address = serviceUrl(QStringLiteral("/files/setup.sh"));
    // Only the port changes, for example :40001/ to :40002/, so the client reaches the service
    // through the relay under the same host.
    address.replace(QStringLiteral(":%1/").arg(service->port()), QStringLiteral(":%1/").arg(relay.port()));
    writeSetIni(storedSettings(address, md5Of(installer)));
    openWindow();
    // The client exists before it has connected, so the stop lands inside the held handshake. The
    // second press follows once the stop click has returned.
    stopWhen([this] { return window->down_client != nullptr; }, [this] { window->Btn_Update->click(); });
    runUpdate();
    // The condition is never true, so events are processed for the full 4000 ms, past the relay's
    // 3000 ms hold, and a late continuation would show in the log.
    waitUntil([] { return false; }, 4000); // the held handshake would have gone through by now

    EXPECT_TRUE(installerRuns().isEmpty());
    const QStringList log = runLog();
    // A second entry would mean that the press on the update button had started another run.
    EXPECT_EQ(log.count(QStringLiteral("开始升级准备...")), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("用户升级中止...")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("下载校验成功...")));
    EXPECT_FALSE(log.contains(QStringLiteral("下载服务器连接...")));
    expectInOrder({ "用户升级中止...", "下载失败，升级中止...", "下载升级文件失败..." });
    EXPECT_EQ(window->Btn_Update->Tag, 0);
}

TEST_F(Transfer, AStopMidBodyEndsTheTransferEarly)
{
    const QByteArray body = slowStoredUpdate(4 * 1024 * 1024); // about 20 s at the scripted pace
    openWindow();
    stopWhen([this] { return window->PB_down->value() > 0; });
    runUpdate();
    EXPECT_GT(downloadedSize(), 0);
    // Half of the 4 MiB body is 2 MiB; a transfer that ignored the stop would go past it.
    EXPECT_LT(downloadedSize(), body.size() / 2);
    expectInOrder({ "开始下载...", "用户升级中止...", "下载失败，升级中止...", "下载升级文件失败..." });
    EXPECT_FALSE(runLog().contains(QStringLiteral("下载校验成功...")));
}

TEST_F(Transfer, AStopConfirmedAfterTheWholeBodyStillFailsTheRun)
{
    const QByteArray body = slowStoredUpdate(64 * 1024);
    // Keeps the question open while events are still processed, so all 65536 bytes reach the file
    // before the answer 6 confirms the stop.
    answer = [this, &body](const QString&) {
        EXPECT_TRUE(waitUntil([&] { return downloadedSize() == body.size(); }));
        return 6;
    };
    openWindow();
    stopWhen([this] { return window->PB_down->value() > 0; });
    runUpdate();
    EXPECT_FALSE(runLog().contains("下载成功>>" + programFolder + "/tmp_up/setup.bin..."));
    expectInOrder({ "用户升级中止...", "下载失败，升级中止...", "下载升级文件失败..." });
    EXPECT_FALSE(runLog().contains(QStringLiteral("下载校验成功...")));
    EXPECT_EQ(downloadedSize(), body.size());
}

TEST_F(Transfer, ADeclinedStopLeavesTheTransferRunning)
{
    // 7 declines the question, where 6 confirms it.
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
    // startProxy runs before storedUpdate is entered, and the Proxy section it returns is added to
    // set.ini.
    storedUpdate({}, startProxy());
    openWindow();
    runUpdate();
    expectInOrder({ "下载校验成功...", "执行升级安装成功..." });
    // A request line with the full address is the form sent to a proxy. Reading the log shuts the
    // proxy down, so this comes after the run.
    EXPECT_TRUE(proxyLog().contains("GET " + serviceUrl(QStringLiteral("/files/setup.sh")).toUtf8()));
}

} // namespace
