/*
 * Finds the accounts that hold a UDP socket for an address and port, and sends single datagrams
 * while noticing a refused port. udp_socket_owners() goes through the kernel's IPv4 and IPv6
 * socket tables; collect_owners() keeps the rows whose port matches and whose bound address
 * takes_datagrams_for() accepts, and appends their uids. An account with several matching sockets
 * appears several times, and an empty list can also mean that the tables could not be opened. Uids
 * and names are translated through the password database.
 */
#include "platform/udp_sockets.h"

#include <QFile>
#include <QtEndian>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket table longer than this is not read further (a machine holds far fewer UDP sockets).
constexpr int kMaxTableLines = 100000;
constexpr int kLocalAddressColumn = 1;
constexpr int kUidColumn = 7;

// "0100007F" (IPv4) or 32 hex digits (IPv6): each 32-bit word of the address in network order,
// printed as the number its bytes make on this machine.
QHostAddress table_address(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() != 4 && raw.size() != 16)
        return {};
    Q_IPV6ADDR bytes {};
    for (int i = 0; i < raw.size() / 4; ++i) {
        // On a little-endian machine "0100007F" becomes the bytes 01 00 00 7F, read here as the
        // number 0x0100007F; copying that number in native order stores 7F 00 00 01, which is
        // 127.0.0.1.
        const quint32 word = qFromBigEndian<quint32>(raw.constData() + 4 * i);
        std::memcpy(&bytes.c[4 * i], &word, 4);
    }
    if (raw.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.c));
    return QHostAddress(bytes);
}

bool takes_datagrams_for(const QHostAddress& bound, const QHostAddress& target)
{
    if (bound.isEqual(QHostAddress::AnyIPv4) || bound.isEqual(QHostAddress::AnyIPv6))
        return bound.protocol() == target.protocol() || bound.isEqual(QHostAddress::AnyIPv6);
    return bound.isEqual(target, QHostAddress::ConvertV4MappedToIPv4);
}

void collect_owners(const QString& table, const QHostAddress& address, quint16 port, QList<AccountId>& owners)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // header
    for (int line = 0; line < kMaxTableLines && !file.atEnd(); ++line) {
        // Columns are padded with runs of spaces; collapsing these keeps the column numbers fixed.
        const QList<QByteArray> columns = file.readLine().simplified().split(' ');
        if (columns.size() <= kUidColumn)
            continue;
        const QList<QByteArray> local = columns[kLocalAddressColumn].split(':');
        bool ok = false;
        // The port is in hex: "0100007F:0035" means port 53. A failed conversion gives 0, which
        // would match port 0, hence the check of ok.
        if (local.size() != 2 || local[1].toUInt(&ok, 16) != port || !ok)
            continue;
        if (!takes_datagrams_for(table_address(local[0]), address))
            continue;
        const AccountId uid = columns[kUidColumn].toUInt(&ok);
        if (ok)
            owners.append(uid);
    }
}

[[noreturn]] void fail(int error)
{
    throw std::runtime_error(std::strerror(error));
}

} // namespace

AccountId current_account()
{
    return ::geteuid();
}

std::optional<AccountId> account_named(const QString& name)
{
    const QByteArray bytes = name.toLocal8Bit();
    if (bytes.isEmpty())
        return std::nullopt;
    // The entry lies in storage that later password lookups may reuse, so the uid is copied out at
    // once.
    if (const passwd* entry = ::getpwnam(bytes.constData()))
        return entry->pw_uid;
    return std::nullopt;
}

QString account_text(AccountId account)
{
    if (const passwd* entry = ::getpwuid(account))
        return QString::fromLocal8Bit(entry->pw_name);
    // A uid need not have a password entry; its number then serves as the text.
    return QString::number(account);
}

QList<AccountId> udp_socket_owners(const QHostAddress& address, quint16 port)
{
    QList<AccountId> owners;
    collect_owners(QStringLiteral("/proc/net/udp"), address, port, owners);
    collect_owners(QStringLiteral("/proc/net/udp6"), address, port, owners);
    return owners;
}

UdpSendResult send_connected_datagram(const QHostAddress& address, quint16 port, const QByteArray& data)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        // toIPv4Address() gives a number in host order, so it needs htonl; the IPv6 bytes below
        // are already in network order and are copied as they are.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof(sockaddr_in6);
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail(errno);
    int error = 0;
    // A UDP socket is told of a refused port only when it is connected, so a plain sendto() would
    // not do here.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0
        || ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) != data.size())
        error = errno;
    // On loopback the kernel answers a port nobody holds before send() returns: the socket's
    // pending error tells it without a wait.
    socklen_t errorLength = sizeof error;
    // Overwrites error with the pending one, or 0 if there is none; skipped after a failure so
    // that its errno is kept.
    if (error == 0)
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength);
    ::close(fd);
    // Refusal is an expected answer and is returned as a result; other errors throw.
    if (error == ECONNREFUSED)
        return UdpSendResult::Refused;
    if (error != 0)
        fail(error);
    return UdpSendResult::Sent;
}
