#include "quillon/scanner/udp_datagram.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <algorithm>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

void send_datagram(const QString& host, int port, const QByteArray& data)
{
    if (port <= 0 || port > 65535)
        fail(QStringLiteral("Invalid port %1").arg(port));
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        fail(info.errorString());
    // The peer listens on IPv4 as a rule; take an IPv4 address when the name has one.
    QHostAddress target = info.addresses().constFirst();
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            target = address;
            break;
        }
    QUdpSocket socket;
    // The peer runs on this PC: the system's proxy settings are neither looked up nor applied.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (socket.writeDatagram(data, target, static_cast<quint16>(port)) != data.size())
        fail(socket.errorString());
}

bool is_host_address(const QString& host, const QString& address)
{
    const QHostAddress sender(address);
    if (sender.isNull())
        return false;
    const QList<QHostAddress> known = QHostInfo::fromName(host).addresses();
    return std::any_of(known.begin(), known.end(), [&](const QHostAddress& a) {
        return a.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
    });
}
