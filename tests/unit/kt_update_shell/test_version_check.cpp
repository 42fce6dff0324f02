/*
 * Exercises the version check against real local servers: whether the host can be reached, what is
 * posted, and how the reply is read. Most tests start the update service as a child process in a
 * chosen mode, post kRequest to it and compare the reply, or the substitute reply that post_form()
 * gives when anything goes wrong. The later tests use a scripted server for replies without end
 * and a held name lookup for requests that must stop early. Time-outs and the KT_UPDATE_CA_BUNDLE
 * variable are process-wide, so SetUp() resets them before each fixture test.
 */
#include "kt_update/shell/version_check.h"
#include "tests/support/held_name_lookup.h"
#include "tests/unit/kt_update_engine/scripted_http_server.h"
#include "update_service_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The blank inside the KHSH value and the Chinese SWJG value are there to show field splitting and
// percent-encoding in the posted form.
const QString kRequest = QStringLiteral("RJDM=*|KHD_BB=2.0|KHSH=9111 X|SWJG=税务|SKPBH=66");

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bundle inherited from the environment would change which certificates are accepted.
        qunsetenv("KT_UPDATE_CA_BUNDLE");
        catalogue = dir.path() + QStringLiteral("/catalogue.json");
        QFile file(catalogue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The service puts its own address in place of {base}, so the download link in the reply
        // carries the port and scheme of the running instance.
        file.write(R"({"versions":[{"RJDM":"*","ZXBB":"3.0","MS":"修复|新增","DZ":"{base}/files/setup.bin",)"
                   R"("FHASH":"0123456789ABCDEF0123456789ABCDEF","QZZT":"N"}]})");
        requests = dir.path() + QStringLiteral("/requests.jsonl");
        // Short limits in milliseconds keep the failing cases quick. The fourth value, the overall
        // deadline, is left at its default.
        set_version_check_timeouts({ 2000, 2000, 1500 });
    }
    // Every service started through here shares the catalogue and request log of the running test;
    // a mode or TLS files are appended as extra arguments.
    QStringList service_args(const QStringList& more = {}) const
    {
        return QStringList { QStringLiteral("--catalogue"), catalogue, QStringLiteral("--requests"),
            requests }
        + more;
    }
    QJsonObject last_request() const
    {
        QFile file(requests);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The log holds one JSON object per line. Trimming removes the final line break, since
        // otherwise the last element would be empty.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }
    QTemporaryDir dir;
    QString catalogue;
    QString requests;
};
} // namespace

TEST_F(VersionCheck, HttpReplyAndTheFormOnTheWire)
{
    UpdateServiceProcess service(service_args());
    ASSERT_GT(service.port(), 0);
    const QString address = service.url(QStringLiteral("/update/check"));
    EXPECT_EQ(server_reachable(address), 1);
    // The blanks around the address are deliberate: post_form() has to cope with an address that
    // was not trimmed.
    const QString reply
        = post_form(QStringLiteral("  ") + address + QStringLiteral(" "), kRequest, QLatin1Char('|'));
    EXPECT_EQ(json_value(reply, QStringLiteral("CODE")), QStringLiteral("1"));
    EXPECT_EQ(json_value(reply, QStringLiteral("ERROR_CODE")), QStringLiteral("1"));
    EXPECT_EQ(json_value(reply, QStringLiteral("ZXBB")), QStringLiteral("3.0"));
    // A '|' in the reply's text is ordinary content; the delimiter passed to post_form() applies
    // to the request only.
    EXPECT_EQ(json_value(reply, QStringLiteral("MS")), QStringLiteral("修复|新增"));
    EXPECT_EQ(json_value(reply, QStringLiteral("DZ")), service.url(QStringLiteral("/files/setup.bin")));
    // the blank in the tax number splits that field; the Chinese value is sent as UTF-8 escapes
    EXPECT_EQ(last_request().value(QStringLiteral("body")).toString(),
        QStringLiteral("RJDM=*&KHD_BB=2.0&KHSH=9111&X&SWJG=%E7%A8%8E%E5%8A%A1&SKPBH=66"));
}

TEST_F(VersionCheck, HttpsWithTheTrustedAuthority)
{
    const QString pki = dir.path() + QStringLiteral("/pki");
    ASSERT_TRUE(UpdateServiceProcess::make_test_ca(pki));
    UpdateServiceProcess service(
        service_args({ QStringLiteral("--tls-cert"), pki + QStringLiteral("/server.pem"),
            QStringLiteral("--tls-key"), pki + QStringLiteral("/server.key") }));
    ASSERT_GT(service.port(), 0);
    // any letter case of the scheme means TLS
    const QString address = QStringLiteral("HTTPS://127.0.0.1:%1/update/check").arg(service.port());
    // No bundle is set yet and the server is still reported as reachable, so this check does not
    // depend on trusting the certificate.
    EXPECT_EQ(server_reachable(address), 1);
    // The variable is changed between posts in the same process, so the bundle has to be looked up
    // for each post and not cached from the first.
    qputenv("KT_UPDATE_CA_BUNDLE", (pki + QStringLiteral("/ca.pem")).toUtf8());
    const QString reply = post_form(address, kRequest, QLatin1Char('|'));
    EXPECT_EQ(json_value(reply, QStringLiteral("ZXBB")), QStringLiteral("3.0")) << reply.toStdString();
    // The scheme in the link follows the service's own, because {base} is filled in by a server
    // that runs with TLS.
    EXPECT_EQ(json_value(reply, QStringLiteral("DZ")).left(8), QStringLiteral("https://"));

    // an authority the updater does not know: refused, the substitute reply instead
    const QString otherPki = dir.path() + QStringLiteral("/other");
    ASSERT_TRUE(UpdateServiceProcess::make_test_ca(otherPki));
    qputenv("KT_UPDATE_CA_BUNDLE", (otherPki + QStringLiteral("/ca.pem")).toUtf8());
    EXPECT_EQ(post_form(address, kRequest, QLatin1Char('|')), substitute_reply());
    // With no bundle named, the authority made for this test is unknown, so the post must be
    // refused as well.
    qunsetenv("KT_UPDATE_CA_BUNDLE");
    EXPECT_EQ(post_form(address, kRequest, QLatin1Char('|')), substitute_reply());
}

TEST_F(VersionCheck, HttpErrorAndBrokenRepliesGiveTheSubstitute)
{
    UpdateServiceProcess service(service_args({ QStringLiteral("--mode"), QStringLiteral("404") }));
    ASSERT_GT(service.port(), 0);
    const QString address = service.url(QStringLiteral("/update/check"));
    EXPECT_EQ(post_form(address, kRequest, QLatin1Char('|')), substitute_reply());
    // Each mode needs its own process, as the mode is fixed on the command line. A redirect must
    // not be followed, and a dropped connection counts as a failure like an error status.
    for (const char* mode : { "redirect", "drop" }) {
        UpdateServiceProcess other(service_args({ QStringLiteral("--mode"), QString::fromLatin1(mode) }));
        ASSERT_GT(other.port(), 0);
        EXPECT_EQ(
            post_form(other.url(QStringLiteral("/check")), kRequest, QLatin1Char('|')), substitute_reply())
            << mode;
    }
}

// Why a post failed, for the message of a failed check.
TEST_F(VersionCheck, AFailedPostNamesItsReason)
{
    // Unlike post_form(), post_form_outcome() keeps the reason apart from the reply: a failed post
    // has a reason and an empty reply, an answered one has a reply and no reason.
    const struct {
        const char* mode;
        QString reason;
    } cases[] = {
        { "404", QStringLiteral("服务器应答HTTP 404") },
        { "redirect", QStringLiteral("服务器应答HTTP 302") },
        { "stall", QStringLiteral("连接或读取超时") },
    };
    for (const auto& c : cases) {
        UpdateServiceProcess service(service_args({ QStringLiteral("--mode"), QString::fromLatin1(c.mode) }));
        ASSERT_GT(service.port(), 0);
        const PostOutcome outcome = post_form_outcome(service.url(QStringLiteral("/check")), kRequest, u'|');
        EXPECT_EQ(outcome.failure, c.reason) << c.mode;
        EXPECT_TRUE(outcome.reply.isEmpty()) << c.mode;
    }
    UpdateServiceProcess service(service_args());
    ASSERT_GT(service.port(), 0);
    const PostOutcome answered = post_form_outcome(service.url(QStringLiteral("/check")), kRequest, u'|');
    EXPECT_TRUE(answered.failure.isEmpty());
    EXPECT_TRUE(readable_reply(answered.reply));
}

TEST(ReadableReply, OnlyACompactObjectWithCodeIsAnAnswer)
{
    EXPECT_TRUE(readable_reply(QStringLiteral(R"({"CODE":"0","msg":"no"})")));
    EXPECT_TRUE(readable_reply(QStringLiteral(R"( {"CODE": "1"} )"))); // read, and not an offer
    // Rejected in turn: a page that is not JSON, an object cut off in the middle, a key in the
    // wrong letter case, and empty text.
    EXPECT_FALSE(readable_reply(QStringLiteral("<html>502 Bad Gateway</html>")));
    EXPECT_FALSE(readable_reply(QStringLiteral(R"({"CODE":"1","ZXBB":"3)")));
    EXPECT_FALSE(readable_reply(QStringLiteral(R"({"code":"-1","msg":"busy"})")));
    EXPECT_FALSE(readable_reply(QString()));
}

TEST_F(VersionCheck, NeverAnsweringServiceTimesOut)
{
    UpdateServiceProcess service(service_args({ QStringLiteral("--mode"), QStringLiteral("stall") }));
    ASSERT_GT(service.port(), 0);
    const QString address = service.url(QStringLiteral("/update/check"));
    // The service accepts connections in this mode and just never replies, so reachability
    // succeeds while the post runs into its time-out.
    EXPECT_EQ(server_reachable(address), 1);
    EXPECT_EQ(post_form(address, kRequest, QLatin1Char('|')), substitute_reply());
}

TEST_F(VersionCheck, UnreachableHost)
{
    // a port that was free a moment ago: nothing listens there
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one, which is released again
    // before use.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    const QString address = QStringLiteral("http://127.0.0.1:%1/update/check").arg(port);
    EXPECT_EQ(server_reachable(address), 0);
    EXPECT_EQ(post_form(address, kRequest, QLatin1Char('|')), substitute_reply());
    EXPECT_EQ(server_reachable(QString()), 0);
    EXPECT_EQ(server_reachable(QStringLiteral("not a url")), 0);
    // Only the post is tried with another scheme; it must give the substitute reply and not
    // attempt a transfer.
    EXPECT_EQ(post_form(QStringLiteral("ftp://127.0.0.1/x"), kRequest, QLatin1Char('|')), substitute_reply());
}

int main(int argc, char** argv)
{
    // The application object has to exist before the tests run, since Qt's process and network
    // classes rely on it. Tests defined below main() still run, because they register themselves
    // during static initialisation.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {
// Peak resident memory of this process so far, in KiB.
qint64 peak_rss_kib()
{
    // The kernel reports the peak in a line such as "VmHWM:   12345 kB". Cutting the six
    // characters of the label, trimming and taking the first word gives 12345.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    // Reached when the status text has no such line.
    return -1;
}
} // namespace

TEST_F(VersionCheck, AReplyWithoutEndGivesTheSubstituteWithinTheDeadline)
{
    // The fast server tests the limit on reply size, the slow one the limit on total time, which a
    // steady trickle of data could otherwise stretch without end.
    const struct {
        const char* name;
        ScriptedHttpServer::Mode mode;
    } cases[] = { { "fast: past the size cap", ScriptedHttpServer::Mode::Endless },
        { "slow: past the overall deadline", ScriptedHttpServer::Mode::Trickle } };
    // The fourth value sets the overall deadline to three seconds, well below the 15 seconds
    // allowed further down.
    set_version_check_timeouts({ 2000, 2000, 1500, 3000 });
    for (const auto& c : cases) {
        ScriptedHttpServer server;
        server.answer(c.mode);
        // The peak never falls, so the difference shows how far this post pushed it up. Growth
        // must stay below 16 * 1024 KiB, that is 16 MiB, so the endless reply cannot have been
        // collected without bound.
        const qint64 peakBefore = peak_rss_kib();
        QElapsedTimer clock;
        clock.start();
        const QString reply
            = post_form(QString::fromLatin1(server.url("/update")), kRequest, QLatin1Char('|'));
        EXPECT_EQ(reply, substitute_reply()) << c.name;
        EXPECT_LT(clock.elapsed(), 15000) << c.name; // the server would go on for minutes
        EXPECT_LT(peak_rss_kib() - peakBefore, 16 * 1024) << c.name;
    }
}

// A lookup that does not return (a slow or dead name server) holds neither request past its
// time-out or an abort: each ends while the lookup is still held.
TEST_F(VersionCheck, ATimeOutOrAnAbortEndsTheRequestsDuringTheNameLookup)
{
    // The server would answer properly if the name were ever resolved, so a failure here comes
    // from the lookup being held and not from a bad reply.
    ScriptedHttpServer server;
    server.answer(ScriptedHttpServer::Mode::Body, R"({"CODE":"1"})");
    const QString address = QStringLiteral("http://held-lookup.test:%1/update").arg(server.port());
    const struct {
        const char* name;
        bool abort; // else the time-outs end it
        // Returns true when the request ended in its failure value: 0 for reachability, the
        // substitute reply for a post.
        std::function<bool(const std::atomic<bool>&)> failed;
    } cases[] = {
        { "reachability, time-out", false,
            [&](const std::atomic<bool>& abort) { return server_reachable(address, abort) == 0; } },
        { "reachability, abort", true,
            [&](const std::atomic<bool>& abort) { return server_reachable(address, abort) == 0; } },
        { "post, time-out", false,
            [&](const std::atomic<bool>& abort) {
                return post_form(address, kRequest, QLatin1Char('|'), abort) == substitute_reply();
            } },
        { "post, abort", true,
            [&](const std::atomic<bool>& abort) {
                return post_form(address, kRequest, QLatin1Char('|'), abort) == substitute_reply();
            } },
    };
    for (const auto& c : cases) {
        // Time-outs far below the lookup's hold, or far above it when the abort is to end it.
        set_version_check_timeouts(
            c.abort ? VersionCheckTimeouts {} : VersionCheckTimeouts { 300, 300, 300, 300 });
        // The hold must be in place before the request starts, or the lookup could finish first.
        held_name_lookup::hold("held-lookup.test");
        std::atomic<bool> abort { false };
        // In the abort cases this waits until a lookup is really pending, so the abort arrives in
        // the middle of it. In the time-out cases it stores false and ends at once.
        std::thread stopper([&] {
            while (c.abort && held_name_lookup::waiting() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            abort = c.abort;
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(c.failed(abort)) << c.name;
        const qint64 took = clock.elapsed();
        // Checked before release(): a count of 0 proves the request came back while the lookup was
        // still stuck.
        EXPECT_EQ(held_name_lookup::returned(), 0) << c.name << ": ended only with the lookup";
        // The thread refers to abort and c, which go away at the end of this round, so it has to
        // be joined first.
        stopper.join();
        // Lets the stuck lookup finish before the next round sets up its own hold.
        held_name_lookup::release();
        std::printf("%s: ended after %lld ms\n", c.name, static_cast<long long>(took));
    }
    // Puts back the limits from SetUp(), since the last round left the long defaults in force.
    set_version_check_timeouts({ 2000, 2000, 1500 });
}
