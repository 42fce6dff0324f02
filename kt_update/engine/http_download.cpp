#include "kt_update/engine/http_download.h"

#include "kt_update/engine/ca_bundle.h"
#include "kt_update/engine/curl_perform.h"
#include "kt_update/engine/range_answer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDevice>
#include <QIODevice>
#include <QScopeGuard>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>
#include <sys/statvfs.h>

namespace {

using Clock = std::chrono::steady_clock;

int env_ms(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// What a libcurl error means for the user; a body under way that breaks off was dropped.
DownloadFailure curl_failure(CURLcode rc, bool begun)
{
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return DownloadFailure::TimedOut;
    if (begun && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR))
        return DownloadFailure::Dropped;
    return DownloadFailure::Connection;
}

} // namespace

DownloadLimits DownloadLimits::fromEnvironment()
{
    DownloadLimits limits;
    limits.connectTimeoutMs = env_ms("KT_UPDATE_TEST_CONNECT_TIMEOUT_MS", limits.connectTimeoutMs);
    limits.readTimeoutMs = env_ms("KT_UPDATE_TEST_READ_TIMEOUT_MS", limits.readTimeoutMs);
    return limits;
}

struct HttpDownload::Transfer {
    QIODevice* sink = nullptr;
    CURL* curl = nullptr;
    DownloadLimits limits;
    RangeRequest range; // asked for: offset 0 when the whole file is
    bool sinkHeld = false; // the sink holds bytes before its position, asked for or not
    BodyFacts facts;
    bool connectedSeen = false;
    QByteArray statusLine;
    QByteArray etag, lastModified, contentRange; // of the answer whose headers are arriving
    QString failure; // our own reason, when a callback ended the transfer

    void fail(DownloadFailure kind, const QString& text)
    {
        facts.failure = kind;
        failure = text;
    }
    Clock::time_point lastActivity;
    qint64 roomCheckedAt = -1; // file size when the free space was last looked at
    std::atomic<qint64> received { 0 };
    std::atomic<bool> workPending { false };
    qint64 shown = 0; // last count given to a work event (UI thread)

    // Bytes of the whole file so far: a continued body adds to what the file already held.
    qint64 fileBytes() const { return (facts.continued ? range.offset : 0) + received.load(); }
};

// libcurl's C callbacks, running on the worker thread.
struct TransferCallbacks {
    struct Context {
        HttpDownload* self;
        HttpDownload::Transfer* t;
    };

    static size_t header(char* data, size_t size, size_t count, void* user)
    {
        auto* c = static_cast<Context*>(user);
        auto& t = *c->t;
        const size_t bytes = size * count;
        const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
        t.lastActivity = Clock::now();
        if (line.startsWith("HTTP/")) {
            t.statusLine = line;
            t.etag.clear();
            t.lastModified.clear();
            t.contentRange.clear();
            return bytes;
        }
        if (!line.isEmpty()) {
            keep_header(t, line);
            return bytes;
        }
        long code = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200)
            return bytes; // interim answer; the final one follows
        t.facts.status = int(code);
        const bool asked = t.range.offset > 0;
        if (code >= 300) {
            // Redirects are refused like error statuses: the body is not the installer. Whatever
            // a server has against a ranged request, the whole file may still be had.
            t.facts.rangeRefused = asked;
            t.fail(asked ? DownloadFailure::RangeRefused : DownloadFailure::Status,
                QString::fromLatin1(t.statusLine));
            return 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const QByteArray validator = resume_validator(t.etag, t.lastModified);
        if (code == 206) {
            if (!continues_request(validator, t.range.validator, t.contentRange, qint64(length),
                    t.range.offset, t.range.total)) {
                t.facts.rangeRefused = asked;
                t.fail(asked ? DownloadFailure::RangeRefused : DownloadFailure::Status,
                    QStringLiteral("The answer does not continue the file: %1 %2 %3")
                        .arg(QString::fromLatin1(t.statusLine), QString::fromLatin1(t.contentRange),
                            QString::fromLatin1(validator)));
                return 0;
            }
            t.facts.continued = true;
            t.facts.total = t.range.total;
        } else {
            if (t.sinkHeld && !restart_sink(t))
                return 0;
            t.facts.total = length >= 0 ? qint64(length) : -1;
        }
        if (t.limits.maxBytes >= 0 && t.facts.total > t.limits.maxBytes) {
            t.fail(DownloadFailure::TooLarge, QStringLiteral("The file is larger than allowed."));
            return 0;
        }
        t.facts.validator = validator;
        const qint64 maximum = t.facts.total > 0 ? t.facts.total : 0;
        t.facts.begun = true;
        if (t.facts.continued)
            c->self->post([self = c->self, offset = t.range.offset] { emit self->continuedEvent(offset); });
        c->self->post(
            [self = c->self, maximum] { emit self->workBeginEvent(TransferDirection::Read, maximum); });
        return bytes;
    }

    // The headers that decide whether the body continues a file, bounded like any header.
    static void keep_header(HttpDownload::Transfer& t, const QByteArray& line)
    {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.size() > 4096)
            return;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "etag")
            t.etag = value;
        else if (name == "last-modified")
            t.lastModified = value;
        else if (name == "content-range")
            t.contentRange = value;
    }

    // A whole file answers a request for its rest: what the file held is not part of it.
    static bool restart_sink(HttpDownload::Transfer& t)
    {
        auto* file = qobject_cast<QFileDevice*>(t.sink);
        if (file && file->seek(0) && file->resize(0))
            return true;
        note_sink_failure(t);
        return false;
    }

    static void note_sink_failure(HttpDownload::Transfer& t)
    {
        t.fail(room_for(t, 0, true) ? DownloadFailure::LocalFile : DownloadFailure::DiskFull,
            QStringLiteral("Unable to write to the download file: %1").arg(t.sink->errorString()));
    }

    // Whether bytes more still leave the reserve free on the file's file system; a sink that is
    // no file always has room. The file system is asked at the first write, then after every
    // MiB written (or at once when fresh): no system call per chunk, and a reserve of tens of MiB
    // needs no sharper look.
    static bool room_for(HttpDownload::Transfer& t, qint64 bytes, bool fresh = false)
    {
        constexpr qint64 kLookEvery = qint64(1) << 20;
        const qint64 written = t.fileBytes();
        if (!fresh && t.roomCheckedAt >= 0 && written - t.roomCheckedAt < kLookEvery)
            return true;
        t.roomCheckedAt = written;
        auto* file = qobject_cast<QFileDevice*>(t.sink);
        struct statvfs fs { };
        if (!file || file->handle() < 0 || fstatvfs(file->handle(), &fs) != 0)
            return true;
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        return free - bytes >= t.limits.freeSpaceReserve;
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* c = static_cast<Context*>(user);
        auto& t = *c->t;
        const size_t bytes = size * count;
        if (c->self->abort_.load() || !t.facts.begun)
            return 0;
        const qint64 after = t.fileBytes() + qint64(bytes);
        if ((t.facts.total >= 0 && after > t.facts.total)
            || (t.limits.maxBytes >= 0 && after > t.limits.maxBytes)) {
            t.fail(DownloadFailure::TooLarge, QStringLiteral("The server sent more than the file's size."));
            return 0;
        }
        if (!room_for(t, qint64(bytes))) {
            t.fail(DownloadFailure::DiskFull, QStringLiteral("Not enough free space for the download."));
            return 0;
        }
        if (t.sink->write(data, qint64(bytes)) != qint64(bytes)) {
            note_sink_failure(t);
            return 0;
        }
        t.received += qint64(bytes);
        t.lastActivity = Clock::now();
        // One progress event in flight at a time: the UI shows the latest count, not every chunk.
        if (!t.workPending.exchange(true)) {
            c->self->post([self = c->self, tp = &t] {
                tp->shown = tp->fileBytes();
                emit self->workEvent(TransferDirection::Read, tp->shown);
                tp->workPending = false;
            });
        }
        return bytes;
    }

    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* c = static_cast<Context*>(user);
        auto& t = *c->t;
        if (c->self->abort_.load())
            return 1;
        if (t.connectedSeen
            && Clock::now() - t.lastActivity > std::chrono::milliseconds(t.limits.readTimeoutMs)) {
            t.fail(DownloadFailure::TimedOut, QStringLiteral("Read timed out."));
            return 1;
        }
        return 0;
    }

    static int prereq(void* user, char*, char*, int, int)
    {
        auto* c = static_cast<Context*>(user);
        c->t->connectedSeen = true;
        c->t->lastActivity = Clock::now();
        c->self->connected_ = true;
        c->self->post([self = c->self] {
            emit self->connectedEvent();
            emit self->statusEvent(0, QStringLiteral("Connected."));
        });
        return CURL_PREREQFUNC_OK;
    }
};

HttpDownload::HttpDownload(QObject* owner)
    : QObject(owner)
{
    init_curl_once();
}

HttpDownload::~HttpDownload()
{
    abort_ = true;
    if (worker_.joinable())
        worker_.join();
}

void HttpDownload::post(std::function<void()> step)
{
    {
        std::lock_guard lock(stepsLock_);
        steps_.push_back(std::move(step));
    }
    QMetaObject::invokeMethod(
        this, [this] { deliverSteps(); }, Qt::QueuedConnection);
}

void HttpDownload::deliverSteps()
{
    // A handler that waits while handling events (delay_ms) lets later deliveries in: they
    // return at once, and the outer one goes on in order once the handler is done.
    if (delivering_)
        return;
    delivering_ = true;
    const auto done = qScopeGuard([this] { delivering_ = false; });
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard lock(stepsLock_);
            if (steps_.empty())
                return;
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        step();
    }
}

void HttpDownload::emitDisconnect()
{
    emit statusEvent(0, QStringLiteral("Disconnecting."));
    emit disconnectedEvent();
    emit statusEvent(0, QStringLiteral("Disconnected."));
}

void HttpDownload::postDisconnect()
{
    post([this] { emitDisconnect(); });
}

void HttpDownload::disconnectFromServer()
{
    {
        std::lock_guard lock(endLock_);
        if (running_) {
            abort_ = true; // the worker reports the disconnection as the transfer ends
            return;
        }
    }
    if (connected_.exchange(false))
        emitDisconnect();
}

bool HttpDownload::get(const QByteArray& url, QIODevice& sink, const RangeRequest& range)
{
    error_.clear();
    body_ = {};
    abort_ = false;
    Transfer transfer;
    transfer.sink = &sink;
    transfer.limits = limits_;
    transfer.sinkHeld = range.offset > 0;
    if (range.offset > 0 && range.offset < range.total && is_sendable_validator(range.validator))
        transfer.range = range;

    QEventLoop loop;
    bool done = false;
    bool ok = false;
    finished_ = [&](bool result, const QString& error) {
        ok = result;
        error_ = error;
        done = true;
        loop.quit();
    };

    // Running from here: a stop that the first status events let in already counts.
    running_ = true;
    const QString host = proxy_.host.isEmpty() ? QUrl::fromEncoded(url).host() : proxy_.host;
    emit statusEvent(0, QStringLiteral("Resolving hostname %1.").arg(host));
    emit statusEvent(0, QStringLiteral("Connecting to %1.").arg(host));

    worker_ = std::thread([this, &transfer, url] {
        transfer.curl = curl_easy_init();
        if (!transfer.curl) {
            std::lock_guard lock(endLock_);
            running_ = false;
            post([this] { finished_(false, QStringLiteral("Unable to create the HTTP client.")); });
            return;
        }
        run(url, transfer);
        curl_easy_cleanup(transfer.curl);
    });
    while (!done) {
        loop.exec();
        if (!done) {
            // Only the application's end returns the loop early, and from then on every loop
            // returns at once: stop the transfer and wait for its last steps, handling events.
            abort_ = true;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    worker_.join();
    finished_ = nullptr;
    body_ = transfer.facts;
    return ok;
}

void HttpDownload::run(const QByteArray& url, Transfer& t)
{
    CURL* curl = t.curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TransferCallbacks::Context context { this, &t };
    const QByteArray proxyHost = proxy_.host.toUtf8();
    const QByteArray proxyUser = proxy_.user.toUtf8();
    const QByteArray proxyPassword = proxy_.password.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"); // never file:// or others from a reply
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    set_prompt_end(curl);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits_.totalMs));
    apply_ca_bundle(curl); // certificates always verified
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.constData());
    if (!proxyHost.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxy_.port));
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TransferCallbacks::header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TransferCallbacks::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TransferCallbacks::prereq);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &context);
    curl_slist* headers = nullptr;
    const auto freeHeaders = qScopeGuard([&headers] { curl_slist_free_all(headers); });
    if (t.range.offset > 0) {
        const QByteArray offset = QByteArray::number(t.range.offset);
        curl_easy_setopt(curl, CURLOPT_RANGE, (offset + '-').constData());
        headers = curl_slist_append(headers, ("If-Range: " + t.range.validator).constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    const CURLcode rc = perform_until_aborted(curl, abort_);
    if (rc == CURLE_OK && t.failure.isEmpty() && !ends_whole_file(t.fileBytes(), t.facts.total))
        t.fail(DownloadFailure::EndedShort,
            QStringLiteral("The answer ended at %1 of %2 bytes.").arg(t.fileBytes()).arg(t.facts.total));
    const bool ok = rc == CURLE_OK && t.failure.isEmpty();
    QString error;
    if (!ok) {
        if (!t.failure.isEmpty()) {
            error = t.failure;
        } else if (abort_.load()) {
            error = QStringLiteral("Connection closed by the user.");
            t.facts.failure = DownloadFailure::Stopped;
        } else {
            error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
            t.facts.failure = curl_failure(rc, t.facts.begun);
        }
    }
    if (t.facts.begun) {
        post([this, tp = &t] {
            const qint64 count = tp->fileBytes();
            if (tp->shown != count) // the last chunks arrived while an event was shown
                emit workEvent(TransferDirection::Read, tp->shown = count);
            emit workEndEvent(TransferDirection::Read);
        });
    }
    {
        std::lock_guard lock(endLock_);
        running_ = false;
        if ((!ok || abort_.load()) && connected_.exchange(false))
            postDisconnect();
    }
    post([this, ok, error] {
        if (finished_)
            finished_(ok, error);
    });
}
