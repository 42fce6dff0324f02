#pragma once
// The download client: a libcurl GET on a worker thread streamed into a file, with the
// connection and transfer events delivered on the owner's (UI) thread in their order.
#include "kt_update/engine/download_failure.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QIODevice;

// Direction of a transfer as the work events report it.
enum class TransferDirection { Read, Write };

struct DownloadProxy {
    QString host; // empty: no proxy (environment proxies are ignored too)
    int port = 0;
    QString user;
    QString password;
};

struct DownloadLimits {
    int connectTimeoutMs = 10000;
    int readTimeoutMs = 30000; // longest pause without incoming data once connected
    qint64 maxBytes = -1; // largest whole file taken, besides the size the server announces; -1: none
    qint64 freeSpaceReserve = qint64(64) << 20; // the download folder's file system keeps this free
    int totalMs = 0; // the whole transfer; 0: no deadline

    // The standard limits; tests shorten them through KT_UPDATE_TEST_CONNECT_TIMEOUT_MS and
    // KT_UPDATE_TEST_READ_TIMEOUT_MS so that a stalled server does not cost them 30 s.
    static DownloadLimits fromEnvironment();
};

// The bytes of a file already on disk and what they were fetched under: the transfer asks for
// the rest with Range and If-Range. An offset of 0 asks for the whole file.
struct RangeRequest {
    qint64 offset = 0;
    qint64 total = 0;
    QByteArray validator;
};

// What the answer said about the body, once the transfer is over.
struct BodyFacts {
    bool begun = false; // a 2xx body was being written to the sink
    bool continued = false; // a 206 continued the file at the requested offset
    // The server would not continue the held bytes (an error status, or a 206 of another version
    // or range): nothing was written, and only the whole file can be asked for now.
    bool rangeRefused = false;
    qint64 total = -1; // size of the whole file, -1 when the answer did not say
    QByteArray validator; // to continue this version of the file later; empty when there is none
    DownloadFailure failure = DownloadFailure::None;
    int status = 0; // code of the final answer, 0 when none came
};

class HttpDownload : public QObject {
    Q_OBJECT
public:
    explicit HttpDownload(QObject* owner = nullptr);
    ~HttpDownload() override;

    void setProxy(const DownloadProxy& proxy) { proxy_ = proxy; }
    void setLimits(const DownloadLimits& limits) { limits_ = limits; }

    // Streams the body of a 2xx answer into sink; the caller's thread keeps handling its
    // events until the transfer has ended and every event of it has been delivered.
    // Redirects and error statuses fail. False with errorText on any failure.
    // With a range, the sink is a file standing at range.offset: a 206 for the rest of this same
    // version (continues_request) is appended there and must end exactly at the whole size; a
    // 200 (the file changed, or the server ignores ranges) empties it and fills it anew.
    bool get(const QByteArray& url, QIODevice& sink, const RangeRequest& range = {});
    QString errorText() const { return error_; }
    const BodyFacts& body() const { return body_; }

    bool connected() const { return connected_.load(); }
    // Stop: aborts a transfer under way, or closes a connection still open after one.
    void disconnectFromServer();

signals:
    void connectedEvent();
    void continuedEvent(qint64 offset); // the body continues a partial file; before workBeginEvent
    void disconnectedEvent();
    void statusEvent(int code, const QString& text);
    void workBeginEvent(TransferDirection direction, qint64 maximum);
    void workEvent(TransferDirection direction, qint64 count);
    void workEndEvent(TransferDirection direction);

private:
    struct Transfer;
    void run(const QByteArray& url, Transfer& transfer);
    // Queues a step for the owner's thread; steps run one after the other, in posting order.
    void post(std::function<void()> step);
    void deliverSteps();
    void postDisconnect();
    void emitDisconnect();

    friend struct TransferCallbacks;

    DownloadProxy proxy_;
    DownloadLimits limits_;
    QString error_;
    BodyFacts body_;
    std::atomic<bool> connected_ { false };
    std::atomic<bool> abort_ { false };
    std::mutex endLock_; // the stop action and the end of a transfer decide one after the other
    bool running_ = false;
    std::function<void(bool ok, const QString& error)> finished_;
    std::thread worker_;
    std::mutex stepsLock_;
    std::deque<std::function<void()>> steps_;
    bool delivering_ = false; // owner's thread only
};
