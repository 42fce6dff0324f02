/*
 * Runs a small HTTP server on a thread of its own, so that a test can decide how an answer behaves
 * or misbehaves. The constructor takes a loopback port and starts the thread, which accepts one
 * client at a time, reads its request head and answers by the mode in force. The script and the
 * last request are shared with the test's thread under lock_, the stop flag and the byte count as
 * atomics. A request copies its script under the lock and sends without it, so a new script counts
 * from the next request on. The destructor stops the loops and joins the thread.
 */
#include "scripted_http_server.h"

#include <QList>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Names match in any case. Trimming the value also drops the '\r' that splitting at '\n' leaves
// behind. A missing header and an empty one look alike to the caller: both give an empty array.
QByteArray header_value(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// One send may take only part of the data, so this loops until all is handed over. MSG_NOSIGNAL
// makes a client that has gone away a false result here instead of a SIGPIPE that would end the
// test program.
bool send_all(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}
} // namespace

ScriptedHttpServer::ScriptedHttpServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    // The port stays 0, so the system picks a free one; getsockname below finds out which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Set before the join: the loops of serve() and of the long answers end by looking at this
    // flag.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
}

void ScriptedHttpServer::answer(Mode mode, QByteArray body, QByteArray statusLine)
{
    // One lock for all three, so that no request pairs a new mode with an old body.
    std::lock_guard guard(lock_);
    mode_ = mode;
    body_ = std::move(body);
    statusLine_ = std::move(statusLine);
}

void ScriptedHttpServer::serveFile(const RangedFile& file)
{
    std::lock_guard guard(lock_);
    mode_ = Mode::Ranged;
    file_ = file;
}

QByteArray ScriptedHttpServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port_) + path;
}

QByteArray ScriptedHttpServer::lastRequestLine() const
{
    std::lock_guard guard(lock_);
    return lastRequest_.left(lastRequest_.indexOf("\r\n"));
}

QByteArray ScriptedHttpServer::lastRequestHeader(const QByteArray& name) const
{
    std::lock_guard guard(lock_);
    return header_value(lastRequest_, name);
}

qint64 ScriptedHttpServer::lastBodyBytesSent() const
{
    return lastBodyBytesSent_.load();
}

void ScriptedHttpServer::serve()
{
    while (!stopping_) {
        pollfd p { listener_, POLLIN, 0 };
        // The 100 ms limit brings the loop back to stopping_ even when no client comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        handle(client);
        ::close(client);
    }
}

void ScriptedHttpServer::handle(int client)
{
    QByteArray request;
    char buffer[4096];
    // The head may arrive in pieces; it is complete at the blank line. A client that closes
    // earlier gets no answer and leaves lastRequest_ as it was.
    while (!request.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, n);
    }
    Mode mode;
    QByteArray body, statusLine;
    {
        std::lock_guard guard(lock_);
        lastRequest_ = request;
        mode = mode_;
        body = body_;
        statusLine = statusLine_;
    }
    if (mode == Mode::Ranged) {
        handleRanged(client, request);
        return;
    }
    if (mode == Mode::Endless || mode == Mode::Trickle) {
        // No length, no end: 64 KiB chunks as fast as the client reads, or a byte every 100 ms.
        // 64 MiB at most, so that a client without a limit cannot exhaust the machine.
        send_all(client, statusLine + "\r\nConnection: close\r\n\r\n");
        const QByteArray chunk = mode == Mode::Endless ? QByteArray(64 * 1024, '[') : QByteArray("[");
        for (qint64 sent = 0; sent < (qint64(64) << 20) && !stopping_; sent += chunk.size()) {
            if (!send_all(client, chunk))
                return;
            if (mode == Mode::Trickle)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return;
    }
    QByteArray head = statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The leading space ties the match to the status code: "HTTP/1.1 302 Found" matches. A client
    // that followed the Location would show up with another lastRequestLine().
    if (mode == Mode::Status && statusLine.contains(" 30"))
        head += "Location: /elsewhere\r\n";
    head += "Connection: close\r\n\r\n";
    if (mode == Mode::Stall) {
        send_all(client, head);
        send_all(client, body.left(body.size() / 2));
        // Half the promised body is out; the connection now stays open and silent until the client
        // closes it or the server stops. Bytes the client still sends are read and dropped.
        while (!stopping_) {
            pollfd p { client, POLLIN, 0 };
            if (::poll(&p, 1, 100) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                return; // the client gave up
        }
        return;
    }
    send_all(client, head);
    // The head promised the whole length, so the close in serve() after half the body is a broken
    // transfer, not a short file.
    if (mode == Mode::DropHalfWay) {
        send_all(client, body.left(body.size() / 2));
        return;
    }
    if (mode == Mode::SlowBody) {
        // 4 KiB every 20 ms is at most about 200 KiB a second.
        for (qsizetype at = 0; at < body.size() && !stopping_; at += 4096) {
            send_all(client, body.mid(at, 4096));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return;
    }
    send_all(client, body);
}

void ScriptedHttpServer::handleRanged(int client, const QByteArray& request)
{
    RangedFile file;
    {
        std::lock_guard guard(lock_);
        // Copied before dropAfter is reset, so this answer still drops and the next one is
        // complete.
        file = file_;
        file_.dropAfter = -1; // one drop per scripted file
    }
    lastBodyBytesSent_ = 0;
    const qint64 total = file.body.size();
    qint64 from = 0;
    const QByteArray range = header_value(request, "Range");
    const QByteArray ifRange = header_value(request, "If-Range");
    if (!range.isEmpty() && !file.rangedStatusLine.isEmpty()) {
        const QByteArray location = file.rangedStatusLine.contains(" 30") ? "Location: /elsewhere\r\n" : "";
        send_all(client,
            file.rangedStatusLine + "\r\n" + location + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Understands only the open form: "bytes=120000-" gives 120000. Another form, or an If-Range
    // that names another ETag, leaves from at 0 and gets the whole file with 200.
    if (range.startsWith("bytes=") && range.endsWith('-') && !file.ignoreRange
        && (ifRange.isEmpty() || ifRange == file.etag || file.ignoreIfRange))
        from = range.mid(6).chopped(1).toLongLong();
    const bool chunked = from > 0 && file.continuedShortBy > 0;
    // The shift alters the header alone; the body still starts at from. With 300000 bytes, from
    // 120000 and a shift of 1 it reads "bytes 120001-299999/300000".
    QByteArray head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
            + QByteArray::number(from + file.shiftContentRange) + '-' + QByteArray::number(total - 1) + '/'
            + QByteArray::number(total) + "\r\n"
                               : "HTTP/1.1 200 OK\r\n";
    if (!file.etag.isEmpty())
        head += "ETag: " + file.etag + "\r\n";
    head += chunked ? QByteArray("Accept-Ranges: bytes\r\nTransfer-Encoding: chunked\r\n")
                    : "Accept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(total - from) + "\r\n";
    if (!send_all(client, head + "Connection: close\r\n\r\n"))
        return;
    if (chunked) {
        // One chunk with all but the last bytes, then a proper last chunk: a clean early end.
        const QByteArray part = file.body.mid(from, total - from - file.continuedShortBy);
        // Of 300000 bytes, from 120000 and 1000 short, this is 179000.
        lastBodyBytesSent_ = part.size();
        send_all(client, QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n0\r\n\r\n");
        return;
    }
    // dropAfter counts from the start of this answer, not of the file, while Content-Length still
    // promises everything up to total.
    const qint64 end = file.dropAfter >= 0 ? std::min(total, from + file.dropAfter) : total;
    for (qint64 at = from; at < end && !stopping_;) {
        const qint64 chunk = std::min<qint64>(64 * 1024, end - at);
        // Counted before the send: once the last chunk is out, the client may finish and the
        // test read the count before this thread runs again.
        lastBodyBytesSent_ = at + chunk - from;
        if (!send_all(client, file.body.mid(at, chunk)))
            return;
        at += chunk;
        if (file.pauseMsPer64KiB > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(file.pauseMsPer64KiB));
    }
}
