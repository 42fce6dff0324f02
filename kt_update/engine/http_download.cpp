#include "kt_update/engine/http_download.h"

#include "kt_update/shell/ca_bundle.h"

#include <QEventLoop>
#include <QIODevice>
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
    bool begun = false;
    bool connectedSeen = false;
    QByteArray statusLine;
    QString failure; // our own reason, when a callback ended the transfer
    Clock::time_point lastActivity;
    std::atomic<qint64> received { 0 };
    std::atomic<bool> workPending { false };
    qint64 shown = 0; // last count given to a work event (UI thread)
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
            return bytes;
        }
        if (!line.isEmpty())
            return bytes;
        long code = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200)
            return bytes; // interim answer; the final one follows
        if (code >= 300) {
            // Redirects are refused like error statuses: the body is not the installer.
            t.failure = QString::fromLatin1(t.statusLine);
            return 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const qint64 maximum = length > 0 ? qint64(length) : 0;
        t.begun = true;
        c->self->post(
            [self = c->self, maximum] { emit self->workBeginEvent(TransferDirection::Read, maximum); });
        return bytes;
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* c = static_cast<Context*>(user);
        auto& t = *c->t;
        const size_t bytes = size * count;
        if (c->self->abort_.load() || !t.begun)
            return 0;
        if (t.sink->write(data, qint64(bytes)) != qint64(bytes)) {
            t.failure = QStringLiteral("Unable to write to the download file: %1").arg(t.sink->errorString());
            return 0;
        }
        t.received += qint64(bytes);
        t.lastActivity = Clock::now();
        // One progress event in flight at a time: the UI shows the latest count, not every chunk.
        if (!t.workPending.exchange(true)) {
            c->self->post([self = c->self, tp = &t] {
                tp->shown = tp->received.load();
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
    // Queued to this object's thread: steps arrive in the order they were posted.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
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

bool HttpDownload::get(const QByteArray& url, QIODevice& sink)
{
    error_.clear();
    abort_ = false;
    Transfer transfer;
    transfer.sink = &sink;
    transfer.readTimeoutMs = limits_.readTimeoutMs;

    QEventLoop loop;
    bool done = false;
    bool ok = false;
    finished_ = [&](bool result, const QString& error) {
        ok = result;
        error_ = error;
        done = true;
        loop.quit();
    };

    const QString host = proxy_.host.isEmpty() ? QUrl::fromEncoded(url).host() : proxy_.host;
    emit statusEvent(0, QStringLiteral("Resolving hostname %1.").arg(host));
    emit statusEvent(0, QStringLiteral("Connecting to %1.").arg(host));

    running_ = true;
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
    if (!done)
        loop.exec();
    worker_.join();
    finished_ = nullptr;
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

    const CURLcode rc = curl_easy_perform(curl);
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
    if (t.begun) {
        post([this, tp = &t] {
            if (tp->shown != tp->received.load()) // the last chunks arrived while an event was shown
                emit workEvent(TransferDirection::Read, tp->shown = tp->received.load());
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
