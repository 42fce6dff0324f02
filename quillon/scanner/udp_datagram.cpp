/*
 * Chooses the address a scan is sent to and checks that the port there is held by allowed
 * accounts.
 */
#include "quillon/scanner/udp_datagram.h"

PeerPort check_peer_port(const QHostAddress& address, quint16 port, const QList<AccountId>& allowed)
{
    const QList<AccountId> owners = udp_socket_owners(address, port);
    // Without an owner nothing listens there; the default result says NotListening.
    if (owners.isEmpty())
        return {};
    for (const AccountId owner : owners)
        if (!allowed.contains(owner))
            return { PeerPort::State::OtherAccount, owner };
    return { PeerPort::State::Ours, 0 };
}

QHostAddress relay_target(const QList<QHostAddress>& addresses)
{
    // The peer listens on IPv4 as a rule.
    for (const QHostAddress& address : addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    // An empty list gives a null address.
    return addresses.isEmpty() ? QHostAddress() : addresses.constFirst();
}
