#pragma once
// Sending one datagram from a socket of its own, and telling whether a sender is a given host.
#include <QByteArray>
#include <QString>

// Host name or address; throws std::runtime_error with the socket layer's text on failure.
void send_datagram(const QString& host, int port, const QByteArray& data);
// Whether the address is one of the host's addresses (IPv4-mapped IPv6 counts as IPv4).
bool is_host_address(const QString& host, const QString& address);
