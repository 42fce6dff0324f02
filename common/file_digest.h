#pragma once
// Message digests by OpenSSL: one in progress, and a file's streamed in constant memory.
#include <QByteArray>
#include <QString>
#include <memory>
#include <openssl/types.h>
#include <optional>

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const;
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// A digest started; null when OpenSSL cannot start it.
DigestContext start_digest(const EVP_MD* md);
// The raw digest of what was fed in; empty on failure.
QByteArray finish_digest(EVP_MD_CTX* ctx);

// The raw digest; nullopt when the file cannot be read.
std::optional<QByteArray> file_digest(const QString& path, const EVP_MD* md);
