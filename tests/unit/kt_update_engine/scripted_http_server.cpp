#include "scripted_http_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedHttpServer::ScriptedHttpServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
}

void ScriptedHttpServer::answer(Mode mode, QByteArray body, QByteArray statusLine)
{
    std::lock_guard guard(lock_);
    mode_ = mode;
    body_ = std::move(body);
    statusLine_ = std::move(statusLine);
}

QByteArray ScriptedHttpServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port_) + path;
}

QByteArray ScriptedHttpServer::lastRequestLine() const
{
    std::lock_guard guard(lock_);
    return lastRequestLine_;
}

void ScriptedHttpServer::serve()
{
    while (!stopping_) {
        pollfd p { listener_, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        handle(client);
        ::close(client);
    }
}

namespace {
void send_all(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}
} // namespace

void ScriptedHttpServer::handle(int client)
{
    QByteArray request;
    char buffer[4096];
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
        lastRequestLine_ = request.left(request.indexOf("\r\n"));
        mode = mode_;
        body = body_;
        statusLine = statusLine_;
    }
    QByteArray head = statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (mode == Mode::Status && statusLine.contains(" 30"))
        head += "Location: /elsewhere\r\n";
    head += "Connection: close\r\n\r\n";
    if (mode == Mode::Stall) {
        send_all(client, head);
        send_all(client, body.left(body.size() / 2));
        while (!stopping_) {
            pollfd p { client, POLLIN, 0 };
            if (::poll(&p, 1, 100) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                return; // the client gave up
        }
        return;
    }
    send_all(client, head);
    if (mode == Mode::DropHalfWay) {
        send_all(client, body.left(body.size() / 2));
        return;
    }
    if (mode == Mode::SlowBody) {
        for (qsizetype at = 0; at < body.size() && !stopping_; at += 4096) {
            send_all(client, body.mid(at, 4096));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return;
    }
    send_all(client, body);
}
