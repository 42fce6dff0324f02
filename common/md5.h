#pragma once
// MD5 (RFC 1321) digests as 32 lower-case hexadecimal digits.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

QByteArray md5_hex(QByteArrayView data);
// Streams the file in constant memory; nullopt when it cannot be read.
std::optional<QByteArray> md5_file_hex(const QString& path);
