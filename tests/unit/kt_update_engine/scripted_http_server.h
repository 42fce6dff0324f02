#pragma once
// A one-connection-at-a-time HTTP server on a free loopback port whose answer a test scripts:
// a body, a status, a drop half-way, a stall, a reply without end, or a file served with ranges.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class ScriptedHttpServer {
public:
    enum class Mode { Body, Status, DropHalfWay, Stall, SlowBody, Endless, Trickle, Ranged };

    // Mode::Ranged: a file with an ETag, honouring "Range: bytes=N-" and If-Range.
    struct RangedFile {
        QByteArray body;
        QByteArray etag; // empty: no validator is sent
        qint64 dropAfter = -1; // the next answer closes after this many body bytes
        bool ignoreRange = false; // every answer is the whole file with 200
        qint64 shiftContentRange = 0; // a 206 whose Content-Range names another start
        int pauseMsPer64KiB = 0;
        bool ignoreIfRange = false; // a Range is honoured whatever If-Range names
        QByteArray rangedStatusLine {}; // the answer to any request with a Range, when not empty
        qint64 continuedShortBy = 0; // a 206 goes chunked and ends cleanly this many bytes early
    };

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    void answer(Mode mode, QByteArray body = {}, QByteArray statusLine = "HTTP/1.1 200 OK");
    QByteArray url(const QByteArray& path) const;
    void serveFile(const RangedFile& file);
    QByteArray lastRequestLine() const;
    QByteArray lastRequestHeader(const QByteArray& name) const;
    qint64 lastBodyBytesSent() const; // Mode::Ranged: body bytes of the last answer
    int port() const { return port_; }

private:
    void serve();
    void handle(int client);
    void handleRanged(int client, const QByteArray& request);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    mutable std::mutex lock_;
    Mode mode_ = Mode::Body;
    QByteArray body_;
    QByteArray statusLine_;
    QByteArray lastRequest_;
    RangedFile file_;
    std::atomic<qint64> lastBodyBytesSent_ { 0 };
    std::thread thread_;
};
