// The download's HTTP answer, status line and headers, as a server on this machine sends it to
// the download client, with or without a request for the rest of a file that holds 10 bytes.
// Decided by a reading of the answer head written here: only a 2xx final status gives a
// download; a status of 300 or more leaves the file as it was; a 206 is taken only when its
// Content-Range continues the file; the validator kept is the last strong ETag, else the last
// Last-Modified, when it can go back in a header.
#include "kt_update/engine/http_download.h"
#include "tests/fuzz/fuzz_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kHeld = "HELD-BYTES";
constexpr qint64 kTotal = 30;
QString g_path;
int g_port = 0;
std::mutex g_lock;
QByteArray g_answer;

// One connection at a time: read the request head, send the answer, close.
void serve(int listener)
{
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            continue;
        QByteArray request;
        char chunk[4096];
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            request.append(chunk, got);
        }
        QByteArray answer;
        {
            std::lock_guard lock(g_lock);
            answer = g_answer;
        }
        for (qsizetype sent = 0; sent < answer.size();) {
            const ssize_t n
                = ::send(peer, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(peer);
    }
}

struct Head {
    int code = 0;
    QByteArray etag, lastModified, contentRange;
};

// The final head of the answer, when its lines are plain enough to tell without doubt.
std::optional<Head> final_head(const QByteArray& answer)
{
    static const QRegularExpression statusLine(
        QStringLiteral("\\AHTTP/1\\.[01] ([0-9]{3})( [\\x20-\\x7e]*)?\\z"));
    const QList<QByteArray> lines = answer.split('\n');
    qsizetype i = 0;
    for (;;) {
        if (i >= lines.size())
            return std::nullopt;
        QByteArray first = lines[i++];
        if (first.endsWith('\r'))
            first.chop(1);
        const auto match = statusLine.match(QString::fromLatin1(first));
        if (!match.hasMatch())
            return std::nullopt;
        Head head;
        head.code = match.captured(1).toInt();
        for (;; ++i) {
            if (i >= lines.size() - 1) // the head ends with an empty line that a line feed closes
                return std::nullopt;
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                break;
            for (const char c : line)
                if (uint8_t(c) < 0x21 && c != ' ')
                    return std::nullopt;
            // A line that looks like a status line inside a head: the client takes it as a new
            // answer, a case this reading leaves open.
            if (line.front() == ' ' || line.back() == ' ' || line.size() > 4096 || !line.contains(':')
                || line.startsWith("HTTP/"))
                return std::nullopt;
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "etag")
                head.etag = value;
            else if (name == "last-modified")
                head.lastModified = value;
            else if (name == "content-range")
                head.contentRange = value;
            else if (name == "content-length" || name == "transfer-encoding" || name == "content-encoding"
                || name.contains(' '))
                return std::nullopt; // the framing of the body is not what this reading is about
        }
        ++i;
        if (head.code == 101)
            return std::nullopt;
        if (head.code >= 200)
            return head;
    }
}

bool sendable(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 256)
        return false;
    for (const char c : value)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

QByteArray expected_validator(const Head& head)
{
    if (!head.etag.startsWith("W/") && sendable(head.etag))
        return head.etag;
    return sendable(head.lastModified) ? head.lastModified : QByteArray();
}

bool continues_held_bytes(const QByteArray& contentRange)
{
    static const QRegularExpression form(
        QStringLiteral("\\Abytes ([0-9]{1,18})-([0-9]{1,18})/([0-9]{1,18})\\z"));
    const auto m = form.match(QString::fromLatin1(contentRange));
    return m.hasMatch() && m.captured(1).toLongLong() == kHeld.size()
        && m.captured(2).toLongLong() == kTotal - 1 && m.captured(3).toLongLong() == kTotal;
}

QByteArray file_bytes()
{
    QFile file(g_path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/http_answer_fuzz_XXXXXX"));
    g_path = folder.filePath(QStringLiteral("setup.exe"));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    FUZZ_CHECK(listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::listen(listener, 8) == 0
        && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    g_port = ntohs(address.sin_port);
    std::thread(serve, listener).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    // First byte: whether the file already holds bytes and the request asks for the rest.
    const bool resume = data[0] & 1;
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    {
        std::lock_guard lock(g_lock);
        g_answer = answer;
    }
    QFile file(g_path);
    FUZZ_CHECK(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    if (resume)
        FUZZ_CHECK(file.write(kHeld) == kHeld.size());
    RangeRequest range;
    if (resume)
        range = { kHeld.size(), kTotal, "\"v1\"" };

    HttpDownload download;
    download.setLimits({ 2000, 2000 });
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(g_port) + "/setup.exe";
    const bool ok = download.get(url, file, range);
    file.close();
    const BodyFacts& facts = download.body();
    const QByteArray after = file_bytes();

    const std::optional<Head> head = final_head(answer);
    if (!head)
        return 0;
    if (head->code >= 300) {
        FUZZ_CHECK(!ok && !facts.begun);
        FUZZ_CHECK(after == (resume ? kHeld : QByteArray()));
        return 0;
    }
    if (!ok)
        return 0;
    FUZZ_CHECK(head->code >= 200 && head->code <= 299);
    FUZZ_CHECK(facts.begun && facts.validator == expected_validator(*head));
    FUZZ_CHECK(facts.continued == (head->code == 206));
    if (head->code == 206)
        FUZZ_CHECK(resume && continues_held_bytes(head->contentRange) && after.startsWith(kHeld));
    return 0;
}
