#pragma once
// The relay's encryption in both directions, through Cryptlet (bound at start-up).
#include <QByteArray>

// Throws std::runtime_error when Cryptlet fails.
QByteArray relay_encrypt(const QByteArray& plain, const QByteArray& key);
// A datagram that does not decrypt gives an empty text.
QByteArray relay_decrypt(const QByteArray& data, const QByteArray& key);
// The command of a decrypted datagram from the peer: the text after its six-byte header.
QByteArray peer_command(const QByteArray& plain);
