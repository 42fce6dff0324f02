#pragma once
// A one-connection-at-a-time HTTP server on a free loopback port whose answer a test scripts:
// a body, a status, a drop half-way or a stall.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class ScriptedHttpServer {
public:
    enum class Mode { Body, Status, DropHalfWay, Stall, SlowBody };

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    void answer(Mode mode, QByteArray body = {}, QByteArray statusLine = "HTTP/1.1 200 OK");
    QByteArray url(const QByteArray& path) const;
    QByteArray lastRequestLine() const;
    int port() const { return port_; }

private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    mutable std::mutex lock_;
    Mode mode_ = Mode::Body;
    QByteArray body_;
    QByteArray statusLine_;
    QByteArray lastRequestLine_;
    std::thread thread_;
};
