/*
 * Collects each connection's bytes until a whole HTTP request is there, stores it, runs the
 * onRequest hook and then sends the canned reply. Everything happens in socket signals, so the
 * owning thread must run an event loop. Each connection is closed after its answer.
 */
#include "tests/support/canned_http_server.h"

#include <QTcpSocket>

CannedHttpServer::CannedHttpServer(QByteArray body, int status)
    : m_body(std::move(body))
    , m_status(status)
{
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            // One buffer per connection, shared with the lambda, since a request may arrive in
            // several pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                const QByteArray head = buffer->left(headEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // 15 is the length of "content-length:", so "content-length: 42" yields 42. On the
                // last header line no \r follows; the count turns negative and mid takes the rest.
                const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (buffer->size() < headEnd + 4 + length)
                    return;
                m_requests.append(*buffer);
                if (onRequest)
                    onRequest();
                answer(socket);
            });
        }
    });
}

void CannedHttpServer::setReply(QByteArray body, int status)
{
    m_body = std::move(body);
    m_status = status;
}

QString CannedHttpServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

void CannedHttpServer::answer(QTcpSocket* socket)
{
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " Canned\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
}
