#pragma once
// The text forms of minisign's public keys, signatures and of the trusted comment that names
// the release. Parsing only: no cryptography here.
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

inline constexpr qsizetype kMaxKeysFileBytes = 64 * 1024;
inline constexpr qsizetype kMaxSignatureBytes = 4096;

struct MinisignKey {
    std::array<unsigned char, 8> id {};
    std::array<unsigned char, 32> key {}; // Ed25519 public key
    bool operator==(const MinisignKey&) const = default;
};

// The keys of a public-key file: each line that decodes to a key counts, comment lines and
// blank lines are passed over, any other line is not a key. Empty for a file holding none.
QList<MinisignKey> parse_public_keys(const QByteArray& text);

// A number in a trusted comment: decimal digits only, at most 18, so that it fits a qint64.
bool plain_decimal(const QByteArray& text);
QByteArray format_public_key(const MinisignKey& key);

struct MinisignSignature {
    QByteArray algorithm; // "ED": Ed25519 over BLAKE2b-512 of the file; "Ed": over the file itself
    std::array<unsigned char, 8> keyId {};
    std::array<unsigned char, 64> signature {};
    QByteArray trustedComment;
    std::array<unsigned char, 64> globalSignature {}; // over signature + trusted comment
    bool operator==(const MinisignSignature&) const = default;

    bool prehashed() const { return algorithm == "ED"; }
};

// The four lines of a .minisig file (CR LF or LF, last line end optional); nothing otherwise.
std::optional<MinisignSignature> parse_signature(const QByteArray& text);
QByteArray format_signature(const MinisignSignature& signature);

// What the publisher vouches for: "soft=.. ver=.. file=.. size=..", fields in any order.
struct SignedRelease {
    QString soft;
    QString ver;
    QString file;
    qint64 size = 0;
    bool operator==(const SignedRelease&) const = default;
};

// Nothing when a field is missing, given twice, empty, or the size is not a plain decimal.
// Fields of other names are passed over.
std::optional<SignedRelease> parse_trusted_comment(const QByteArray& comment);
QByteArray format_trusted_comment(const SignedRelease& release);
