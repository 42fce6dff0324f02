#pragma once
// An HTTP server on the test's own thread that answers every request with one fixed body and
// remembers what it saw; it answers while the UI thread waits in a local event loop.
#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <functional>

class CannedHttpServer : public QTcpServer {
public:
    explicit CannedHttpServer(QByteArray body, int status = 200);
    // What later requests are answered with.
    void setReply(QByteArray body, int status = 200);

    QString url() const;
    // Full requests received (head and body).
    const QList<QByteArray>& requests() const { return m_requests; }
    // Runs on every complete request, before the answer goes out.
    std::function<void()> onRequest;

private:
    void answer(class QTcpSocket* socket);

    QByteArray m_body;
    int m_status = 200;
    QList<QByteArray> m_requests;
};
