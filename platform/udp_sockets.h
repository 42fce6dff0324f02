#pragma once
// Local UDP: which account holds a socket on this machine, and a send that learns when nobody
// listens on the local peer's port.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

using AccountId = quint32;

// The account this process runs as.
AccountId current_account();
// The account of that login name, if there is one.
std::optional<AccountId> account_named(const QString& name);
// The login name of the account, else its number.
QString account_text(AccountId account);

// The owners of the sockets bound on this machine that take datagrams for address:port (bound to
// that very address or to every address), as the kernel's socket table names them.
QList<AccountId> udp_socket_owners(const QHostAddress& address, quint16 port);

enum class UdpSendResult { Sent, Refused };
// Sends one datagram from a fresh connected socket. Refused: the kernel already knows that nobody
// listens there (a local peer). Throws std::runtime_error with the system's text on other errors.
UdpSendResult send_connected_datagram(const QHostAddress& address, quint16 port, const QByteArray& data);
