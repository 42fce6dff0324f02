#include "kt_update/engine/http_download.h"

#include "kt_update/engine/ca_bundle.h"
#include "kt_update/engine/range_answer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDevice>
#include <QIODevice>
#include <QScopeGuard>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>

namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once()
{
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

int env_ms(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// curl_easy_perform looks at the abort flag about once a second while it connects; this loop
// looks every 50 ms, so a stop during the TCP, TLS or proxy set-up ends the transfer at once.
CURLcode perform_until_aborted(CURL* curl, const std::atomic<bool>& abort)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!abort.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi, &left);
            rc = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return rc;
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
    int readTimeoutMs = 0;
    RangeRequest range; // asked for: offset 0 when the whole file is
    bool sinkHeld = false; // the sink holds bytes before its position, asked for or not
    BodyFacts facts;
    bool connectedSeen = false;
    QByteArray statusLine;
    QByteArray etag, lastModified, contentRange; // of the answer whose headers are arriving
    QString failure; // our own reason, when a callback ended the transfer
    Clock::time_point lastActivity;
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
        if (code >= 300) {
            // Redirects are refused like error statuses: the body is not the installer.
            t.failure = QString::fromLatin1(t.statusLine);
            t.facts.rangeRefused = code == 416 && t.range.offset > 0; // the held bytes do not fit
            return 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const bool asked = t.range.offset > 0;
        if (code == 206) {
            if (!asked || !continues_file(t.contentRange, t.range.offset, t.range.total)
                || (length >= 0 && qint64(length) != t.range.total - t.range.offset)) {
                t.facts.rangeRefused = asked;
                t.failure = QStringLiteral("The answer does not continue the file: %1 %2")
                                .arg(QString::fromLatin1(t.statusLine), QString::fromLatin1(t.contentRange));
                return 0;
            }
            t.facts.continued = true;
            t.facts.total = t.range.total;
        } else {
            if (t.sinkHeld && !restart_sink(t))
                return 0;
            t.facts.total = length >= 0 ? qint64(length) : -1;
        }
        t.facts.validator = resume_validator(t.etag, t.lastModified);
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
        t.failure = QStringLiteral("Unable to write to the download file: %1").arg(t.sink->errorString());
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* c = static_cast<Context*>(user);
        auto& t = *c->t;
        const size_t bytes = size * count;
        if (c->self->abort_.load() || !t.facts.begun)
            return 0;
        if (t.facts.total >= 0 && t.fileBytes() + qint64(bytes) > t.facts.total) {
            t.failure = QStringLiteral("The server sent more than the file's size.");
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
        if (t.connectedSeen && Clock::now() - t.lastActivity > std::chrono::milliseconds(t.readTimeoutMs)) {
            t.failure = QStringLiteral("Read timed out.");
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
    transfer.readTimeoutMs = limits_.readTimeoutMs;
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
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connectTimeoutMs));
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
    bool ok = rc == CURLE_OK && t.failure.isEmpty();
    QString error;
    if (!ok) {
        if (!t.failure.isEmpty())
            error = t.failure;
        else if (abort_.load())
            error = QStringLiteral("Connection closed by the user.");
        else
            error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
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
