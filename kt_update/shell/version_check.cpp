/*
 * Talks to the update server: a bare connection test, a form post with limits on time and size,
 * and the reading of fields from the reply. A request starts as text with separators, is cut into
 * fields, percent-encoded and posted, and the decoded reply comes back together with a failure
 * text. Callers test the failure first, then the reply's shape, and only then read single values.
 * The time limits are shared by all calls in the process, and the abort flag passed in lets a
 * caller end a transfer early.
 */
#include "kt_update/shell/version_check.h"

#include "common/fields.h"
#include "common/gbk.h"
#include "kt_update/engine/ca_bundle.h"
#include "kt_update/engine/curl_perform.h"
#include "kt_update/engine/download_failure.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/engine/minisign_format.h"
#include "kt_update/shell/tpubinfo.h"

#include <QElapsedTimer>
#include <QUrl>
#include <atomic>
#include <curl/curl.h>
#include <memory>

namespace {
// Atomic because the limits can be set on one thread while a check reads them on another. Each is
// loaded separately, so a change during a check affects only the limits not yet read.
std::atomic<int> g_reachMs { VersionCheckTimeouts {}.reachMs };
std::atomic<int> g_connectMs { VersionCheckTimeouts {}.connectMs };
std::atomic<int> g_readMs { VersionCheckTimeouts {}.readMs };
std::atomic<int> g_totalMs { VersionCheckTimeouts {}.totalMs };

bool is_blank_or_control(QChar c)
{
    // Character 0 is left out on purpose: cut_form_fields treats it as the end of the text, not as
    // a blank to skip.
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

// Encodes the UTF-8 bytes, not the characters: 中 is E4 B8 AD and becomes %E4%B8%AD. A space
// becomes %20, not a plus sign.
QByteArray form_encode(const QString& text)
{
    QByteArray out;
    for (const char byte : text.toUtf8()) {
        // char may be signed; without the cast, bytes above 127 would be negative and the shift
        // below would give wrong digits.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            // The two halves are written separately so that a small byte keeps its leading zero:
            // 10 gives %0A.
            out += QByteArray::number(c >> 4, 16).toUpper();
            out += QByteArray::number(c & 0xF, 16).toUpper();
        }
    }
    return out;
}

// State shared by the two libcurl callbacks during one post. It must live until the transfer has
// ended, since libcurl holds only a pointer to it.
struct Transfer {
    QByteArray body;
    QElapsedTimer sinceData;
    curl_off_t seen = 0;
    int readMs = 0;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    // Checked before appending, so the body never grows beyond kMaxReplyBytes; a reply of exactly
    // that size still passes.
    if (transfer->body.size() + qsizetype(size * count) > kMaxReplyBytes)
        return 0; // ends the transfer as a failure
    transfer->body.append(data, qsizetype(size * count));
    return size * count;
}

// Read time-out: the transfer ends when no byte has moved for readMs.
int watch_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* transfer = static_cast<Transfer*>(user);
    // Bytes sent and received are added up, so a slow upload also counts as progress. With readMs
    // at 5000, a transfer that moves one byte every 4 seconds goes on, until the total limit ends
    // it.
    if (dlnow + ulnow != transfer->seen) {
        transfer->seen = dlnow + ulnow;
        transfer->sinceData.restart();
    }
    return transfer->sinceData.elapsed() > transfer->readMs ? 1 : 0;
}

QString decode_reply(const QByteArray& body, const char* contentType)
{
    // The header may be absent, which gives a null pointer here; the body is then read as UTF-8.
    // Lower case makes the charset test independent of the server's spelling.
    const QByteArray type = QByteArray(contentType ? contentType : "").toLower();
    if (type.contains("charset=gbk") || type.contains("charset=gb2312") || type.contains("charset=gb18030"))
        return from_gbk(body);
    return QString::fromUtf8(body);
}
} // namespace

QString substitute_reply()
{
    // The key is in lower case, so readable_reply, which looks for "CODE" in capitals, does not
    // accept this text as an answer.
    return QStringLiteral("{\"code\":\"-1\",\"msg\":\"服务器忙无法及时响应，请稍候再试!\"}");
}

VersionCheckTimeouts version_check_timeouts()
{
    return { g_reachMs.load(), g_connectMs.load(), g_readMs.load(), g_totalMs.load() };
}

// Gives the signature download the same connect, read and total limits as the version post, with
// its own bound on size.
DownloadLimits signature_fetch_limits()
{
    DownloadLimits limits;
    limits.connectTimeoutMs = g_connectMs.load();
    limits.readTimeoutMs = g_readMs.load();
    limits.totalMs = g_totalMs.load();
    limits.maxBytes = kMaxSignatureBytes;
    return limits;
}

void set_version_check_timeouts(const VersionCheckTimeouts& timeouts)
{
    g_reachMs = timeouts.reachMs;
    g_connectMs = timeouts.connectMs;
    g_readMs = timeouts.readMs;
    g_totalMs = timeouts.totalMs;
}

// Gives 1 when a connection opens within reachMs, and 0 for a bad address, a time-out, an abort or
// an exception.
int server_reachable(const QString& address, const std::atomic<bool>& abort)
{
    try {
        const QUrl url(address, QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            return 0;
        // A port in the address wins; otherwise https gives 443 and any other scheme 80.
        const int port
            = url.port(url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
        // A plain TCP connect to host and port: nothing is sent, no TLS handshake.
        QUrl target;
        // The scheme is http even for an https server, because libcurl would otherwise do the TLS
        // handshake as part of connecting.
        target.setScheme(QStringLiteral("http"));
        target.setHost(url.host());
        target.setPort(port);
        const QByteArray plain = target.toEncoded();
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl)
            return 0;
        curl_easy_setopt(curl.get(), CURLOPT_URL, plain.constData());
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
        set_prompt_end(curl.get());
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, long(g_reachMs.load()));
        return perform_until_aborted(curl.get(), abort) == CURLE_OK ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Cuts at the separator and also at blanks outside quotes. With a vertical bar as separator, "a=1|
// b=2 |" gives "a=1", "b=2" and an empty field; "a||b" keeps the empty field in the middle.
// Character 0 ends the text.
QStringList cut_form_fields(const QString& text, QChar separator)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skip_blanks = [&] {
        while (i < n && is_blank_or_control(text[i]))
            ++i;
    };
    skip_blanks();
    while (i < n && text[i] != QChar(0)) {
        // Inside quotes, blanks and separators belong to the field, and the quotes themselves are
        // dropped. Without a closing quote, the field runs to the end of the text.
        if (text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            fields << text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > ' ' && text[i] != separator)
                ++i;
            fields << text.mid(start, i - start);
        }
        skip_blanks();
        if (i < n && text[i] == separator) {
            if (i + 1 == n)
                fields << QString(); // a trailing separator ends with an empty field
            ++i;
            skip_blanks();
        }
    }
    return fields;
}

QByteArray form_body(const QStringList& fields)
{
    QByteArrayList pairs;
    for (const QString& field : fields) {
        // Only the first equals sign divides name and value; later ones are encoded, so "A=1=2" is
        // sent as A=1%3D2. A field without one is sent as a bare name.
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        if (eq < 0)
            pairs << form_encode(field);
        else
            pairs << form_encode(field.left(eq)) + '=' + form_encode(field.mid(eq + 1));
    }
    return pairs.join('&');
}

// For callers that want only a reply text: the reason for a failure is lost here, and a fixed busy
// message takes its place. Use post_form_outcome where the reason matters.
QString post_form(
    const QString& address, const QString& request, QChar separator, const std::atomic<bool>& abort)
{
    PostOutcome outcome = post_form_outcome(address, request, separator, abort);
    return outcome.failure.isEmpty() ? outcome.reply : substitute_reply();
}

bool readable_reply(const QString& reply)
{
    const QString text = reply.trimmed();
    // A check of the outline only, not a JSON parse. It keeps out things like an HTML error page
    // that arrived with a success status.
    return text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))
        && text.contains(QStringLiteral("\"CODE\":"));
}

// Posts the fields and returns either the decoded reply or an empty reply with a failure text. An
// empty body with a success status is no failure here; readable_reply rejects it later.
PostOutcome post_form_outcome(
    const QString& address, const QString& request, QChar separator, const std::atomic<bool>& abort)
{
    const auto failed = [](DownloadFailure failure, int status, const QString& detail) {
        return PostOutcome { {}, download_failure_text(failure, status, detail) };
    };
    try {
        const QByteArray body = form_body(cut_form_fields(request, separator));
        const QByteArray url = address.trimmed().toUtf8();
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl)
            return failed(DownloadFailure::Connection, 0, QStringLiteral("no HTTP client"));
        Transfer transfer;
        transfer.readMs = g_readMs.load();
        // Started before the transfer, so that time spent waiting for the first byte counts
        // towards the read limit too.
        transfer.sinceData.start();
        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        set_prompt_end(h);
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // the proxy settings serve the download only
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy this data, so body must stay alive and unchanged until the
        // transfer is over.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
        // Makes a status of 400 or above end as CURLE_HTTP_RETURNED_ERROR instead of delivering
        // the error page as a reply.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMs.load()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(g_totalMs.load()));
        // libcurl calls the progress function only when this is 0; otherwise the read limit would
        // not work.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        apply_ca_bundle(h);
        long status = 0;
        const CURLcode code = perform_until_aborted(h, abort);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_WRITE_ERROR) // only the reply's bound refuses a write
            return { {}, QStringLiteral("应答超过%1字节").arg(kMaxReplyBytes) };
        // A stalled transfer and a stop by the caller can end with the same code, so the abort
        // flag decides which one is reported.
        if (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_OPERATION_TIMEDOUT)
            return failed(abort ? DownloadFailure::Stopped : DownloadFailure::TimedOut, 0, {});
        if (code == CURLE_HTTP_RETURNED_ERROR)
            return failed(DownloadFailure::Status, int(status), {});
        if (code != CURLE_OK)
            return failed(DownloadFailure::Connection, 0, QString::fromUtf8(curl_easy_strerror(code)));
        // a redirect is not followed, and counts as a failure like an error status
        if (status < 200 || status > 299)
            return failed(DownloadFailure::Status, int(status), {});
        // The string belongs to the curl handle, so it has to be used before the handle is
        // released.
        char* contentType = nullptr;
        curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
        return { decode_reply(transfer.body, contentType), {} };
    } catch (const std::exception& error) {
        return failed(DownloadFailure::Connection, 0, QString::fromUtf8(error.what()));
    }
}

// Finds a value by text search, for flat replies. For CODE in {"CODE":"1","MS":"x"} the text is
// cut to "CODE":"1", then to "1" in quotes, and 1 is returned. The quotes in the pattern keep CODE
// from matching inside "ERROR_CODE".
QString json_value(const QString& reply, const QString& name)
{
    const QString pattern = QLatin1Char('"') + name.toUpper() + QLatin1Char('"');
    const qsizetype at = reply.indexOf(pattern);
    QString text = at < 0 ? reply : reply.mid(at);
    // Turns a null into a pair of quotes, so that it comes back as an empty string and not as the
    // word null.
    text.replace(QStringLiteral("NULL"), QStringLiteral("\"\""), Qt::CaseInsensitive);
    if (const qsizetype comma = text.indexOf(QLatin1Char(',')); comma >= 0)
        text.truncate(comma);
    if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0)
        text.remove(0, colon + 1);
    if (text.isEmpty() || !text.startsWith(QLatin1Char('"')))
        return text;
    const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
    return close < 0 ? QString() : text.mid(1, close - 1);
}

// Builds the request from Softid and fields 2 to 5 of the parameter: "a~1.0~b~c~d" gives
// KHD_BB=1.0, KHSH=b, SWJG=c and SKPBH=d. The vertical bars must match the separator given to
// post_form_outcome, which cuts the text at them.
QString version_request(const tpubinfo& info, const QString& updateParam)
{
    const QChar tilde(QLatin1Char('~'));
    return QStringLiteral("RJDM=") + info.Softid + QStringLiteral("|KHD_BB=")
        + nth_field(2, updateParam, tilde) + QStringLiteral("|KHSH=") + nth_field(3, updateParam, tilde)
        + QStringLiteral("|SWJG=") + nth_field(4, updateParam, tilde) + QStringLiteral("|SKPBH=")
        + nth_field(5, updateParam, tilde);
}
