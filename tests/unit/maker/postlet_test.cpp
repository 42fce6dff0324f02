// Service requests through libPostlet.so: the stand-in service, network failures and proxies.
#include "common/gbk.h"
#include "maker/Postlet/postlet.h"
#include "quillon/service/verify_code.h"
#include "tests/support/registration_stand_in.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <thread>

namespace {

// The Chinese characters make a wrong or skipped GBK conversion show up.
const QString kTaxNumber = QStringLiteral("91350200中文测试");
const QString kMachine = QStringLiteral("661234567890");

// The converted arguments are temporaries that live until the end of the full expression, so their
// pointers hold during the call. The reply is copied into the returned array, which later calls
// cannot change.
QByteArray call(const QString& url, const QString& nsrsbh = {}, const QString& skpbh = {}, const QByteArray& code = {})
{
    return QByteArray(DownInfo(to_gbk(url).constData(), to_gbk(nsrsbh).constData(), to_gbk(skpbh).constData(), "",
                               "", code.constData()));
}

// The code is computed from the GBK bytes of both numbers, the same bytes that call() hands over.
QByteArray registration_code() { return make_verify_code(to_gbk(kTaxNumber), to_gbk(kMachine)); }

// A port that nothing listens on.
int closed_port()
{
    // Without a port argument the system picks a free one. The server is destroyed on return, so
    // the number handed back no longer has a listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Listens on loopback and hands every accepted connection to the given action.
class RawServer {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once even if the thread has not reached accept yet. One connection is taken, then the thread
    // ends. The action owns the descriptor and has to close it.
    explicit RawServer(std::function<void(int)> onConnection)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system choose one, which getsockname reads back below for
        // url().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is ready. The action is captured by copy because the
        // parameter is gone once the constructor returns.
        m_thread = std::thread([this, onConnection] {
            const int connection = ::accept(m_socket, nullptr, nullptr);
            // A negative result is what the destructor causes when no client ever came, and the
            // action is then skipped.
            if (connection >= 0)
                onConnection(connection);
        });
    }
    // The shutdown wakes a thread that still waits in accept, so the join can return. If a client
    // was served, the join waits until the action is done, so an action has to end by itself once
    // its client has gone.
    ~RawServer()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/swiftbill/apply/binding").arg(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

class PostletWithService : public ::testing::Test {
protected:
    // Each test gets a new fixture and with it a new service, so no registration carries over from
    // one test to the next.
    RegistrationStandIn service;
    QString path(const char* p) const { return service.url() + QLatin1StringView(p); }
};

TEST_F(PostletWithService, RegistrationRepliesComeBackUnchanged)
{
    ASSERT_NE(service.port(), 0);
    // The order matters. A wrong code is refused, and the listing confirms that it registered
    // nothing. After the right code the listing is empty instead of 404, which means a known
    // machine without bindings.
    EXPECT_EQ(call(path("/swiftbill/apply/binding"), kTaxNumber, kMachine, "000000"), "404");
    EXPECT_EQ(call(path("/swiftbill/apply/querybindinglist"), kTaxNumber, kMachine), "404");
    EXPECT_EQ(call(path("/swiftbill/apply/binding"), kTaxNumber, kMachine, registration_code()), "200");
    EXPECT_EQ(call(path("/swiftbill/apply/querybindinglist"), kTaxNumber, kMachine), "");
}

TEST_F(PostletWithService, ListAndUnbindingSpeakUtf8)
{
    ASSERT_EQ(call(path("/swiftbill/apply/binding"), kTaxNumber, kMachine, registration_code()), "200");
    // addBinding returns the identifier that opens the record in the list and that UnBinging takes
    // as its last argument.
    const QByteArray first = service.addBinding(kTaxNumber, kMachine, QStringLiteral("13800000001"),
                                                QStringLiteral("开票点1"), QStringLiteral("oA"));
    const QByteArray second = service.addBinding(kTaxNumber, kMachine, QStringLiteral("13800000002"));
    // Each record has six fields joined by an arrow and ends in ^^. The second binding has no name
    // and no last field, so its arrows stand with nothing between or after them. The expected text
    // is UTF-8 although the request went out in GBK.
    const QByteArray expected = first + "→" + kTaxNumber.toUtf8() + "→" + kMachine.toUtf8() + "→" + "开票点1"
                                + "→13800000001→oA^^" + second + "→" + kTaxNumber.toUtf8() + "→"
                                + kMachine.toUtf8() + "→→13800000002→^^";
    EXPECT_EQ(call(path("/swiftbill/apply/querybindinglist"), kTaxNumber, kMachine), expected);

    const QByteArray unbind = to_gbk(path("/swiftbill/apply/unbinding"));
    EXPECT_EQ(QByteArray(UnBinging(unbind.constData(), to_gbk(kTaxNumber).constData(), "661234567890", "", "",
                                   first.constData())),
              "200");
    // The same call again finds nothing to remove, and the count below shows that the other
    // binding stayed.
    EXPECT_EQ(QByteArray(UnBinging(unbind.constData(), to_gbk(kTaxNumber).constData(), "661234567890", "", "",
                                   first.constData())),
              "404");
    EXPECT_EQ(service.bindingCount(kTaxNumber, kMachine), 1);
}

TEST_F(PostletWithService, HttpErrorStatusIsAServiceFailure)
{
    // The stand-in answers an unknown path with HTTP 404: no refusal of the service's own.
    EXPECT_EQ(call(path("/swiftbill/apply/nothing-here")), "12");
}

TEST_F(PostletWithService, ReplyBelongsToTheCallingThread)
{
    // The pointer is kept without a copy while another thread makes its own call. With one buffer
    // shared by all threads it would then read "12" instead of "404".
    const char* mine = DownInfo(to_gbk(path("/swiftbill/apply/binding")).constData(), "x", "y", "", "", "000000");
    std::thread other([&] { EXPECT_EQ(QByteArray(DownInfo("http://127.0.0.1:1/", "", "", "", "", "")), "12"); });
    other.join();
    EXPECT_EQ(QByteArray(mine), "404");
}

TEST(Postlet, UnreachableServiceGives12)
{
    EXPECT_EQ(call(QStringLiteral("http://127.0.0.1:%1/swiftbill/apply/binding").arg(closed_port())), "12");
    // Only HTTP and HTTPS addresses are followed.
    EXPECT_EQ(call(QStringLiteral("file:///etc/passwd")), "12");
}

TEST(Postlet, SilentServerGives14)
{
    // The setting belongs to the whole process, so it is set before the call and removed
    // afterwards to leave later tests with the default.
    qputenv("POSTLET_READ_TIMEOUT_S", "1");
    // Reads the request and never answers. The loop ends when the client gives up and closes,
    // which lets the server thread be joined.
    RawServer silent([](int connection) {
        char buffer[4096];
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(connection);
    });
    EXPECT_EQ(call(silent.url()), "14");
    qunsetenv("POSTLET_READ_TIMEOUT_S");
}

TEST(Postlet, ConnectionClosedWithoutReplyGives14)
{
    // Here the connection succeeds and the reply is missing, which gives 14; a connection that
    // cannot be made gives 12.
    RawServer rude([](int connection) { ::close(connection); });
    EXPECT_EQ(call(rude.url()), "14");
}

TEST(Postlet, CutShortReplyGives14)
{
    RawServer cut([](int connection) {
        char buffer[4096];
        ::recv(connection, buffer, sizeof buffer, 0);
        // The header promises 100 bytes and 3 follow. Those 3 spell the success reply, so a client
        // that ignored the length would report a registration that was never confirmed.
        const char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n200";
        ::send(connection, head, sizeof head - 1, 0);
        ::close(connection);
    });
    EXPECT_EQ(call(cut.url()), "14");
}

namespace {

// Answers 200 and then sends the body in pieces, without a length, until the client gives up or
// the given total is sent.
void stream_reply(int connection, const QByteArray& piece, qint64 total, std::chrono::milliseconds pause)
{
    // The request is taken first, because closing a socket with unread input can reset the
    // connection and lose the reply.
    char buffer[4096];
    ::recv(connection, buffer, sizeof buffer, 0);
    // With no length given, only the closing of the connection marks the end of the body.
    const char head[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    ::send(connection, head, sizeof head - 1, MSG_NOSIGNAL);
    for (qint64 sent = 0; sent < total; sent += piece.size()) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return. Otherwise
        // SIGPIPE would end the whole test program.
        if (::send(connection, piece.constData(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
        std::this_thread::sleep_for(pause);
    }
    ::close(connection);
}

long peak_memory_kib()
{
    // On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so a difference of
    // two readings shows only a new peak.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(Postlet, EndlessReplyGives12AndMemoryStaysFlat)
{
    // 512 MiB, sent as 8192 pieces of 64 KiB.
    constexpr qint64 kSent = qint64(512) << 20; // far beyond any list; "endless" for the client
    RawServer endless([](int connection) {
        stream_reply(connection, QByteArray(64 * 1024, 'x'), kSent, std::chrono::milliseconds(0));
    });
    const long before = peak_memory_kib();
    EXPECT_EQ(call(endless.url()), "12");
    // The limit is 32 MiB. Collecting the whole reply would add about 512 MiB, while the server
    // thread, which counts in the same process, reuses one 64 KiB piece.
    EXPECT_LT(peak_memory_kib() - before, 32 * 1024) << "KiB more at the peak";
}

TEST(Postlet, TricklingReplyEndsAtTheDeadline)
{
    // A byte every 100 ms keeps the connection from falling silent, so the limit has to cover the
    // exchange as a whole.
    qputenv("POSTLET_DEADLINE_S", "2");
    RawServer trickle([](int connection) {
        stream_reply(connection, "x", 40 * 10, std::chrono::milliseconds(100)); // 40 s, a byte every 100 ms
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(trickle.url()), "14");
    // Ten seconds leave a slow machine room above the deadline of 2 s and are still far below the
    // 40 s of the full reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    qunsetenv("POSTLET_DEADLINE_S");
}

// libPostlet.so in a program folder of its own, with the Proxy section of its iniSys.ini.
class PostletThroughProxy : public ::testing::Test {
protected:
    // The library and the probe are copied side by side into the temporary folder, where
    // writeProxySettings also puts iniSys.ini. The settings thus stay away from the library that
    // the test program itself uses.
    void SetUp() override
    {
        ASSERT_NE(service.port(), 0);
        ASSERT_TRUE(QFile::copy(QStringLiteral(POSTLET_LIBRARY), folder.filePath(QStringLiteral("libPostlet.so"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(POSTLET_PROBE), folder.filePath(QStringLiteral("postlet_probe"))));
        QFile::setPermissions(folder.filePath(QStringLiteral("postlet_probe")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // Some tests never start the proxy, so there may be nothing to stop. Waiting after the
        // kill makes sure that it has ended before its folder is removed.
        if (proxy.state() != QProcess::NotRunning) {
            proxy.kill();
            proxy.waitForFinished(10000);
        }
    }

    // Starts tinyproxy with basic authentication on a free port; its port.
    int startProxy()
    {
        const int port = closed_port();
        QFile conf(folder.filePath(QStringLiteral("tinyproxy.conf")));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nMaxClients 10\n"
                                  "Allow 127.0.0.1\nBasicAuth tester secret\n")
                       .arg(port)
                       .toUtf8());
        // Closing writes out the buffered text before tinyproxy reads the file.
        conf.close();
        // Both output streams arrive in one channel, so a test can search the log wherever it is
        // written. The -d option keeps tinyproxy in the foreground, where QProcess can watch and
        // kill it.
        proxy.setProcessChannelMode(QProcess::MergedChannels);
        proxy.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        // A connection that succeeds proves that the proxy is listening. Between attempts
        // waitForFinished serves as a pause of up to 100 ms.
        for (int attempt = 0; attempt < 300; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return port;
            proxy.waitForFinished(100);
        }
        // This records the failure without leaving the function, which has to return a port.
        ADD_FAILURE() << "tinyproxy did not start";
        return port;
    }

    void writeProxySettings(const QString& section)
    {
        QFile ini(folder.filePath(QStringLiteral("iniSys.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(section.toUtf8().replace('\n', "\r\n"));
    }

    // Runs the request in a process of its own, so the copied library and its settings are used.
    // The probe prints the reply without a line end, so it can be compared as it is.
    QByteArray probe(const QByteArray& code)
    {
        QProcess run;
        run.start(folder.filePath(QStringLiteral("postlet_probe")),
                  {service.url() + QStringLiteral("/swiftbill/apply/binding"), QStringLiteral("91350200MA2XYZ1234"),
                   kMachine, QString(), QString(), QString::fromLatin1(code)});
        run.waitForFinished(60000);
        return run.readAllStandardOutput();
    }

    // Built from the tax number that probe() sends; with another number the service would refuse
    // the code.
    QByteArray goodCode() const { return make_verify_code("91350200MA2XYZ1234", to_gbk(kMachine)); }

    QTemporaryDir folder;
    RegistrationStandIn service;
    QProcess proxy;
};

TEST_F(PostletThroughProxy, HttpProxyWithCredentialsCarriesTheRequest)
{
    const int port = startProxy();
    writeProxySettings(QStringLiteral("[Proxy]\nUseProxy=1\nProxyIP=127.0.0.1\nProxyPort=%1\nProxyUser=tester\n"
                                      "ProxyPwd=secret\nProxyDLFS=0\n")
                           .arg(port));
    EXPECT_EQ(probe(goodCode()), "200");
    // Lets QProcess fetch the log. The full address in the request line is the form sent to a
    // proxy, so finding it proves that the request did not go directly.
    proxy.waitForReadyRead(2000);
    EXPECT_TRUE(proxy.readAll().contains(
        QStringLiteral("POST %1/swiftbill/apply/binding").arg(service.url()).toUtf8()));
}

TEST_F(PostletThroughProxy, RefusedCredentialsDoNotReachTheService)
{
    const int port = startProxy();
    writeProxySettings(QStringLiteral("[Proxy]\nUseProxy=1\nProxyIP=127.0.0.1\nProxyPort=%1\nProxyUser=tester\n"
                                      "ProxyPwd=wrong\nProxyDLFS=0\n")
                           .arg(port));
    // tinyproxy answers the refusal and drops the connection before reading the form.
    const QByteArray reply = probe(goodCode());
    EXPECT_TRUE(reply == "12" || reply == "14") << reply.constData();
    // Asks the service directly, without the proxy. The 404 shows that the refused request
    // registered nothing.
    EXPECT_EQ(call(service.url() + QStringLiteral("/swiftbill/apply/querybindinglist"), QStringLiteral("91350200MA2XYZ1234"),
                   kMachine),
              "404")
        << "the machine was not registered";
}

TEST_F(PostletThroughProxy, UnreachableProxyGives12)
{
    // The service itself can be reached, so falling back to a direct connection would give "200"
    // and fail the test.
    writeProxySettings(
        QStringLiteral("[Proxy]\nUseProxy=1\nProxyIP=127.0.0.1\nProxyPort=%1\nProxyDLFS=0\n").arg(closed_port()));
    EXPECT_EQ(probe(goodCode()), "12");
}

TEST_F(PostletThroughProxy, SwitchedOffProxyIsNotUsed)
{
    // The proxy port is closed, so "200" is possible only if the switch overrides the other
    // settings.
    writeProxySettings(
        QStringLiteral("[Proxy]\nUseProxy=0\nProxyIP=127.0.0.1\nProxyPort=%1\nProxyDLFS=2\n").arg(closed_port()));
    EXPECT_EQ(probe(goodCode()), "200");
}
