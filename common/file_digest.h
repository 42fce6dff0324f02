#pragma once
// A file's digest by any OpenSSL message digest, streamed in constant memory.
#include <QByteArray>
#include <QString>
#include <openssl/types.h>
#include <optional>

// The raw digest; nullopt when the file cannot be read. length, when given, gets the bytes read.
std::optional<QByteArray> file_digest(const QString& path, const EVP_MD* md, qint64* length = nullptr);
