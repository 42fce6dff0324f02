#pragma once
// Whether the local peer's port is held by an account the relay may hand scans to.
#include "platform/udp_sockets.h"

#include <QHostAddress>
#include <QList>

struct PeerPort {
    enum class State { Ours, NotListening, OtherAccount } state = State::NotListening;
    AccountId holder = 0; // for OtherAccount: the first account that is not allowed
};

// Every socket that takes datagrams for address:port must belong to an allowed account.
PeerPort check_peer_port(const QHostAddress& address, quint16 port, const QList<AccountId>& allowed);
// The host's address the relay sends to: an IPv4 address when the name has one.
QHostAddress relay_target(const QList<QHostAddress>& addresses);
