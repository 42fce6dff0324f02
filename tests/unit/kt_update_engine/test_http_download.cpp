/*
 * Runs HttpDownload against ScriptedHttpServer and checks results, limits, events and the
 * continuing of partly held files. A case scripts the server, calls get(), which returns once the
 * transfer has ended, and then compares what the client reports, what was written and what the
 * server received. The fixture records the client's signals as lines of text, so the order of a
 * whole transfer is compared as one list. The range cases add a file on disk that already holds
 * some bytes.
 */
#include "core_application.h"
#include "kt_update/engine/address_encoding.h"
#include "kt_update/engine/http_download.h"
#include "scripted_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Mode = ScriptedHttpServer::Mode;
using Served = ScriptedHttpServer::RangedFile;

class HttpDownloadTest : public ::testing::Test {
protected:
    // Runs again for the derived suite, which is harmless: an application object that exists is
    // kept.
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
        // How many progress events come depends on how the body arrives, so a run of them leaves
        // one "work" line. The last count is kept apart in lastWork.
        QObject::connect(&client, &HttpDownload::workEvent, [this](TransferDirection, qint64 count) {
            lastWork = count;
            if (events.isEmpty() || events.last() != "work")
                events << "work";
        });
        QObject::connect(&client, &HttpDownload::workEndEvent, [text](TransferDirection) { text("end"); });
        QObject::connect(&client, &HttpDownload::continuedEvent,
            [text](qint64 offset) { text("continued " + QString::number(offset)); });
    }

    // The four lines of a connection that succeeds. Tests that look at events.first(5) see these
    // and the line after them.
    QStringList connectPart(const QString& host = "127.0.0.1") const
    {
        return { "status Resolving hostname " + host + ".", "status Connecting to " + host + ".", "connected",
            "status Connected." };
    }
    // The three lines of a disconnect. With the "end" before them they are the last four events of
    // a transfer that broke off.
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

// Each byte depends on its position, so a body joined at a wrong offset shows. The i / 251 term
// breaks the 256-byte period of i * 7: byte 0 is 0, byte 256 is 1793 mod 256 = 1.
QByteArray payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    return data;
}

TEST_F(HttpDownloadTest, TheFileMayReachItsBoundButNotPassIt)
{
    const QByteArray body = payload(200000);
    // Exactly the size, one byte less, and 0. Zero is a real bound that lets nothing through, not
    // a sign for "no limit".
    for (const qint64 bound : { qint64(200000), qint64(199999), qint64(0) }) {
        server.answer(Mode::Body, body);
        DownloadLimits limits;
        limits.maxBytes = bound;
        client.setLimits(limits);
        QBuffer into;
        into.open(QIODevice::WriteOnly);
        const bool ok = client.get(server.url("/dl/setup.exe"), into);
        EXPECT_EQ(ok, bound == body.size()) << bound;
        EXPECT_EQ(client.body().failure == DownloadFailure::TooLarge, !ok) << bound;
        // The bound holds for what was written too, not only for the result.
        EXPECT_LE(into.data().size(), bound);
    }
}

TEST_F(HttpDownloadTest, TheWholeTransferDeadlineEndsABodyThatNeverStopsTrickling)
{
    server.answer(Mode::Trickle); // a byte every 100 ms never trips the read time-out
    DownloadLimits limits;
    // Room for about seven bytes at the scripted pace.
    limits.totalMs = 700;
    client.setLimits(limits);
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe.minisig"), sink));
    EXPECT_TRUE(client.errorText().contains("timed out")) << client.errorText().toStdString();
    EXPECT_EQ(client.body().failure, DownloadFailure::TimedOut);
}

TEST_F(HttpDownloadTest, StreamsTheBodyWithEventsInOrderAndStaysConnectedUntilDisconnected)
{
    // The extra 17 bytes keep the length off a multiple of the usual buffer sizes, so a lost last
    // piece would show.
    const QByteArray body = payload(3 * 1024 * 1024 + 17);
    server.answer(Mode::Body, body);
    ASSERT_TRUE(client.get(server.url("/dl/setup.exe"), sink)) << client.errorText().toStdString();
    EXPECT_EQ(sink.data(), body);
    EXPECT_EQ(lastWork, body.size());
    const QStringList expected
        = connectPart() + QStringList { "begin " + QString::number(body.size()), "work", "end" };
    EXPECT_EQ(events, expected);
    // A successful transfer leaves the client connected, although the server closes after its
    // answer; the disconnect events come only with the call below.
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
        // Clearing the bytes does not move the buffer's position, so it is set back by hand.
        sink.seek(0);
        server.answer(Mode::Status, "not the installer", c.statusLine);
        EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink)) << c.statusLine.constData();
        EXPECT_EQ(client.errorText(), QString::fromLatin1(c.statusLine));
        EXPECT_TRUE(sink.data().isEmpty());
        EXPECT_EQ(server.lastRequestLine(), "GET /dl/setup.exe HTTP/1.1"); // Location not followed
        // No "begin" and no "end": an error status ends the transfer before any body is announced,
        // and the client disconnects by itself.
        EXPECT_EQ(events, connectPart() + disconnectPart());
        EXPECT_FALSE(client.connected());
    }
}

TEST_F(HttpDownloadTest, AConnectionDroppedHalfWayFails)
{
    server.answer(Mode::DropHalfWay, payload(200000));
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    // What arrived before the drop stays in the sink; the caller learns only from the result that
    // it is incomplete.
    EXPECT_EQ(sink.data().size(), 100000);
    EXPECT_EQ(events.first(5), connectPart() + QStringList { "begin 200000" });
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, AStalledServerEndsInAReadTimeOut)
{
    client.setLimits({ 10000, 1200 });
    // 50000 of the promised 100000 bytes come and then nothing, with the connection still open, so
    // only a time-out can end the read.
    server.answer(Mode::Stall, payload(100000));
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    EXPECT_EQ(client.errorText(), "Read timed out.");
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, DisconnectingDuringTheTransferAbortsIt)
{
    server.answer(Mode::SlowBody, payload(4 * 1024 * 1024));
    // Runs inside get(), from one of its own events. The connected() check keeps later progress
    // events from disconnecting a second time.
    QObject::connect(&client, &HttpDownload::workEvent, &client, [this] {
        if (client.connected())
            client.disconnectFromServer();
    });
    EXPECT_FALSE(client.get(server.url("/dl/setup.exe"), sink));
    EXPECT_LT(sink.data().size(), 4 * 1024 * 1024);
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, TheApplicationsEndAbortsTheTransferAndDeliversItsLastEvents)
{
    server.answer(Mode::SlowBody, payload(4 * 1024 * 1024)); // about 20 s at the scripted pace
    QObject::connect(&client, &HttpDownload::workEvent, &client, [] { QCoreApplication::quit(); });
    // Starts as true, so the test also fails if the transfer never ran.
    bool ok = true;
    // As in the program: the transfer runs from the application's event loop, which the
    // end request leaves as soon as the transfer returns.
    QTimer::singleShot(0, [&] { ok = client.get(server.url("/dl/setup.exe"), sink); });
    QCoreApplication::exec();

    EXPECT_FALSE(ok);
    // At the scripted pace 1 MiB takes about 5 s, so a transfer that went on after quit() would
    // pass this size.
    EXPECT_LT(sink.data().size(), 1024 * 1024);
    EXPECT_EQ(events.mid(events.size() - 4), QStringList { "end" } + disconnectPart());
}

TEST_F(HttpDownloadTest, ARefusedConnectionFailsWithoutConnectEvents)
{
    // The server is destroyed before its address is used, which leaves a port that was free a
    // moment ago and has no listener.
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
    // The scripted server plays the proxy. Names under .invalid never resolve, so success shows
    // that the client left the host to the proxy.
    client.setProxy({ "127.0.0.1", server.port(), {}, {} });
    const QByteArray address
        = url_encode(QStringLiteral("http://files.invalid/dl/升级.exe").toUtf8()).toLatin1();
    ASSERT_TRUE(client.get(address, sink)) << client.errorText().toStdString();
    // A proxy gets the absolute address. The escapes must arrive as given; encoding them again
    // would turn %E5 into %25E5.
    EXPECT_EQ(server.lastRequestLine(), "GET http://files.invalid/dl/%E5%8D%87%E7%BA%A7.exe HTTP/1.1");
}

TEST_F(HttpDownloadTest, OtherSchemesAreRefused)
{
    EXPECT_FALSE(client.get("file:///etc/hostname", sink));
    EXPECT_TRUE(sink.data().isEmpty());
}

// A file that holds the first `held` bytes of body, open for the transfer at its end.
class RangeTest : public HttpDownloadTest {
protected:
    // Leaves the position right after the held bytes, where a continued transfer has to write. The
    // file must be closed before the next call, since an open QFile cannot be opened again.
    void hold(const QByteArray& body, qint64 held)
    {
        file.setFileName(dir.filePath("setup.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write(body.left(held));
    }
    QByteArray onDisk()
    {
        // Pushes buffered bytes out first, because the copy reads the file through a handle of its
        // own.
        file.flush();
        QFile copy(file.fileName());
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QFile file;
};

TEST_F(RangeTest, ASameVersionContinuesAtTheOffsetWithProgressOverTheWholeFile)
{
    const QByteArray body = payload(300000);
    server.serveFile({ body, "\"v1\"" });
    hold(body, 120000);
    // The last argument says what is held: 120000 bytes of a file of 300000, and the validator
    // they came with.
    ASSERT_TRUE(client.get(server.url("/dl/setup.bin"), file, { 120000, 300000, "\"v1\"" }))
        << client.errorText().toStdString();
    EXPECT_EQ(onDisk(), body);
    EXPECT_EQ(server.lastRequestHeader("Range"), "bytes=120000-");
    EXPECT_EQ(server.lastRequestHeader("If-Range"), "\"v1\"");
    // Only the rest travels: 300000 - 120000.
    EXPECT_EQ(server.lastBodyBytesSent(), 180000);
    // "continued" comes before "begin", and "begin" names the whole 300000, not the 180000 of this
    // answer. The work count likewise starts from the offset and ends at the whole size.
    const QStringList expected
        = connectPart() + QStringList { "continued 120000", "begin 300000", "work", "end" };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(lastWork, 300000);
    EXPECT_TRUE(client.body().continued);
    EXPECT_EQ(client.body().total, 300000);
    EXPECT_EQ(client.body().validator, "\"v1\"");
}

// The first file has another ETag, so If-Range fails; the second server ignores ranges. Both
// answer 200 with all 250000 bytes, which is a success even though the caller expected 300000.
TEST_F(RangeTest, AWholeFileAnswerReplacesWhatWasHeld)
{
    const struct {
        const char* name;
        ScriptedHttpServer::RangedFile file;
    } cases[] = {
        { "file changed", { payload(250000), "\"v2\"" } },
        { "ranges ignored", { payload(250000), "\"v1\"", -1, true } },
    };
    for (const auto& c : cases) {
        events.clear();
        server.serveFile(c.file);
        // Filler that differs from the payload: held bytes left in front would make the file
        // 450000 long and show at once.
        hold(QByteArray(200000, 'o'), 200000);
        ASSERT_TRUE(client.get(server.url("/dl/setup.bin"), file, { 200000, 300000, "\"v1\"" })) << c.name;
        EXPECT_EQ(onDisk(), c.file.body) << c.name;
        EXPECT_EQ(server.lastBodyBytesSent(), 250000) << c.name;
        EXPECT_FALSE(events.join(',').contains("continued")) << c.name;
        EXPECT_TRUE(events.contains("begin 250000")) << c.name;
        EXPECT_FALSE(client.body().continued) << c.name;
        file.close();
    }
}

TEST_F(RangeTest, AnAnswerThatDoesNotContinueTheFileFailsAndWritesNothing)
{
    const QByteArray body = payload(300000);
    // The 1 is shiftContentRange: the answer claims to start at 120001 while 120000 was asked for.
    server.serveFile({ body, "\"v1\"", -1, false, 1 });
    hold(body, 120000);
    EXPECT_FALSE(client.get(server.url("/dl/setup.bin"), file, { 120000, 300000, "\"v1\"" }));
    EXPECT_EQ(onDisk(), body.left(120000));
    EXPECT_TRUE(client.body().rangeRefused);
    // The refusal comes before the body begins, so there is no "begin" event and the file is
    // untouched.
    EXPECT_FALSE(client.body().begun);
    EXPECT_TRUE(client.errorText().contains("bytes 120001-299999/300000"))
        << client.errorText().toStdString();
    EXPECT_FALSE(events.join(',').contains("begin"));
}

// Whatever the error status, the client reports that the range was refused and keeps the held
// bytes, so a caller can tell this from a plain failure and ask for the whole file.
TEST_F(RangeTest, AnyErrorStatusToARangedRequestRefusesTheHeldBytes)
{
    const QByteArray statusLines[] = { "HTTP/1.1 416 Range Not Satisfiable",
        "HTTP/1.1 503 Service Unavailable", "HTTP/1.1 403 Forbidden", "HTTP/1.1 302 Found" };
    for (const QByteArray& statusLine : statusLines) {
        server.answer(Mode::Status, "", statusLine);
        hold(payload(1000), 400);
        EXPECT_FALSE(client.get(server.url("/dl/setup.bin"), file, { 400, 1000, "\"v1\"" }));
        EXPECT_TRUE(client.body().rangeRefused) << statusLine.constData();
        EXPECT_EQ(client.body().failure, DownloadFailure::RangeRefused) << statusLine.constData();
        // "HTTP/1.1 " is 9 characters long, so the three after it are the code, such as 416.
        EXPECT_EQ(client.body().status, statusLine.mid(9, 3).toInt()) << statusLine.constData();
        EXPECT_EQ(onDisk(), payload(1000).left(400));
        file.close();
        // Asked for the whole file, the same answer is a plain failure.
        EXPECT_FALSE(client.get(server.url("/dl/setup.bin"), sink));
        EXPECT_FALSE(client.body().rangeRefused);
        EXPECT_EQ(client.body().failure, DownloadFailure::Status);
    }
}

// Only a 206 of the version the held bytes came from, for exactly their rest, ending exactly at
// the whole size, is appended; anything else leaves the held bytes as they were.
TEST_F(RangeTest, OnlyTheSameVersionsExactRestIsAppended)
{
    const QByteArray body = payload(300000);
    Served otherVersion { body, "\"v2\"" };
    // The server sends a 206 although If-Range names v1, so only the ETag in the answer tells the
    // client that the tail belongs to another version.
    otherVersion.ignoreIfRange = true;
    Served endsShort { body, "\"v1\"" };
    // Sent chunked and properly ended, so the protocol shows no error; only the known whole size
    // reveals the missing 1000 bytes.
    endsShort.continuedShortBy = 1000;
    const struct {
        const char* name;
        Served file;
        DownloadFailure failure;
    } cases[] = {
        { "another version's tail", otherVersion, DownloadFailure::RangeRefused },
        { "another start", { body, "\"v1\"", -1, false, 1 }, DownloadFailure::RangeRefused },
        { "a clean end before the whole size", endsShort, DownloadFailure::EndedShort },
    };
    for (const auto& c : cases) {
        server.serveFile(c.file);
        hold(body, 120000);
        EXPECT_FALSE(client.get(server.url("/dl/setup.bin"), file, { 120000, 300000, "\"v1\"" })) << c.name;
        EXPECT_EQ(client.body().failure, c.failure) << c.name;
        // A refused range writes nothing. A short end is noticed only after its bytes were
        // appended: 120000 + 179000 = 299000, and they stay in the file.
        if (c.failure == DownloadFailure::RangeRefused)
            EXPECT_EQ(onDisk(), body.left(120000)) << c.name;
        else
            EXPECT_EQ(onDisk(), body.left(299000)) << c.name;
        file.close();
    }
}

TEST_F(RangeTest, AFileLargerThanAllowedEndsTheTransfer)
{
    const struct {
        const char* name;
        bool announced;
    } cases[] = { { "announced", true }, { "no length", false } };
    // The first answer gives its length in the head; the second gives none, so the client has to
    // count while the body arrives.
    for (const auto& c : cases) {
        if (c.announced)
            server.serveFile({ payload(300000), "\"v1\"" });
        else
            server.answer(Mode::Endless);
        DownloadLimits limits;
        limits.maxBytes = 200000;
        client.setLimits(limits);
        // Nothing is held, and get() below is called without a range to continue.
        hold({}, 0);
        EXPECT_FALSE(client.get(server.url("/dl/setup.bin"), file)) << c.name;
        EXPECT_EQ(client.body().failure, DownloadFailure::TooLarge) << c.name;
        EXPECT_LE(onDisk().size(), 200000) << c.name;
        file.close();
    }
}

TEST_F(RangeTest, WithoutAUsableValidatorTheWholeFileIsAsked)
{
    const QByteArray body = payload(1000);
    server.serveFile({ body, "\"v1\"" });
    // An empty validator gives If-Range nothing to compare. One with a line break would add a
    // header line of its own to the request. In both cases the client sends no Range and the whole
    // file replaces the 400 held bytes.
    for (const QByteArray& validator : { QByteArray(), QByteArray("\"v1\"\r\nX-Injected: 1") }) {
        hold(body, 400);
        ASSERT_TRUE(client.get(server.url("/dl/setup.bin"), file, { 400, 1000, validator }));
        EXPECT_TRUE(server.lastRequestHeader("Range").isEmpty());
        EXPECT_TRUE(server.lastRequestHeader("X-Injected").isEmpty());
        EXPECT_EQ(onDisk(), body);
        file.close();
    }
}

} // namespace
