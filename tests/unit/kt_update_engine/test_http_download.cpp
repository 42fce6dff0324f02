#include "core_application.h"
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/http_download.h"
#include "scripted_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Mode = ScriptedHttpServer::Mode;

class HttpDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_core_application(); }

    void SetUp() override
    {
        sink.open(QIODevice::WriteOnly);
        auto text = [this](const QString& line) { events << line; };
        QObject::connect(&client, &HttpDownload::connectedEvent, [text] { text("connected"); });
        QObject::connect(&client, &HttpDownload::disconnectedEvent, [text] { text("disconnected"); });
        QObject::connect(
            &client, &HttpDownload::statusEvent, [text](int, const QString& s) { text("status " + s); });
        QObject::connect(&client, &HttpDownload::workBeginEvent,
            [text](TransferDirection, qint64 max) { text("begin " + QString::number(max)); });
        QObject::connect(&client, &HttpDownload::workEvent, [this](TransferDirection, qint64 count) {
            lastWork = count;
            if (events.isEmpty() || events.last() != "work")
                events << "work";
        });
        QObject::connect(&client, &HttpDownload::workEndEvent, [text](TransferDirection) { text("end"); });
    }

    QStringList connectPart(const QString& host = "127.0.0.1") const
    {
        return { "status Resolving hostname " + host + ".", "status Connecting to " + host + ".", "connected",
            "status Connected." };
    }
    static QStringList disconnectPart()
    {
        return { "status Disconnecting.", "disconnected", "status Disconnected." };
    }

    ScriptedHttpServer server;
    HttpDownload client;
    QBuffer sink;
    QStringList events;
    qint64 lastWork = -1;
};

QByteArray payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    return data;
}

TEST_F(HttpDownloadTest, StreamsTheBodyWithEventsInOrderAndStaysConnectedUntilDisconnected)
{
    const QByteArray body = payload(3 * 1024 * 1024 + 17);
    server.answer(Mode::Body, body);
    ASSERT_TRUE(client.get(server.url("/dl/setup.exe"), sink)) << client.errorText().toStdString();
    EXPECT_EQ(sink.data(), body);
    EXPECT_EQ(lastWork, body.size());
    const QStringList expected
        = connectPart() + QStringList { "begin " + QString::number(body.size()), "work", "end" };
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(client.connected());

    client.disconnectFromServer();
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(events.mid(events.size() - 3), disconnectPart());
}

TEST_F(HttpDownloadTest, FailsOnErrorStatusesAndRefusesRedirects)
{
    const struct {
        QByteArray statusLine;
    } cases[] = { { "HTTP/1.1 404 Not Found" }, { "HTTP/1.1 302 Found" },
        { "HTTP/1.1 500 Internal Server Error" } };
    for (const auto& c : cases) {
        events.clear();
        sink.buffer().clear();
        sink.seek(0);
        server.answer(Mode::Status, "not the installer", c.statusLine);
        EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink)) << c.statusLine.constData();
        EXPECT_EQ(client.errorText(), QString::fromLatin1(c.statusLine));
        EXPECT_TRUE(sink.data().isEmpty());
        EXPECT_EQ(server.lastRequestLine(), "GET /dl/setup.exe HTTP/1.1"); // Location not followed
        EXPECT_EQ(events, connectPart() + disconnectPart());
        EXPECT_FALSE(client.connected());
    }
}

TEST_F(HttpDownloadTest, AConnectionDroppedHalfWayFails)
{
    server.answer(Mode::DropHalfWay, payload(200000));
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    EXPECT_EQ(sink.data().size(), 100000);
    EXPECT_EQ(events.first(5), connectPart() + QStringList { "begin 200000" });
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, AStalledServerEndsInAReadTimeOut)
{
    client.setLimits({ 10000, 1200 });
    server.answer(Mode::Stall, payload(100000));
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    EXPECT_EQ(client.errorText(), "Read timed out.");
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, DisconnectingDuringTheTransferAbortsIt)
{
    server.answer(Mode::SlowBody, payload(4 * 1024 * 1024));
    QObject::connect(&client, &HttpDownload::workEvent, &client, [this] {
        if (client.connected())
            client.disconnectFromServer();
    });
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    EXPECT_LT(sink.data().size(), 4 * 1024 * 1024);
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, ARefusedConnectionFailsWithoutConnectEvents)
{
    const QByteArray closedPort = [] {
        ScriptedHttpServer gone;
        return gone.url("/x");
    }();
    EXPECT_FALSE(client.get(closedPort, sink));
    EXPECT_FALSE(events.contains("connected"));
    EXPECT_FALSE(client.errorText().isEmpty());
}

TEST_F(HttpDownloadTest, GoesThroughTheProxyAndSendsEncodedAddressesAsGiven)
{
    server.answer(Mode::Body, "x");
    client.setProxy({ "127.0.0.1", server.port(), {}, {} });
    const QByteArray address
        = url_encode(QStringLiteral("http://files.invalid/dl/升级.exe").toUtf8()).toLatin1();
    ASSERT_TRUE(client.get(address, sink)) << client.errorText().toStdString();
    EXPECT_EQ(server.lastRequestLine(), "GET http://files.invalid/dl/%E5%8D%87%E7%BA%A7.exe HTTP/1.1");
}

TEST_F(HttpDownloadTest, OtherSchemesAreRefused)
{
    EXPECT_FALSE(client.get("file:///etc/hostname", sink));
    EXPECT_TRUE(sink.data().isEmpty());
}

} // namespace
