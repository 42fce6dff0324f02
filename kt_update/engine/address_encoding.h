#pragma once
// Download addresses that hold Chinese characters are requested percent-encoded.
#include <QByteArray>
#include <QString>

// True when the text holds a character from U+4E00 to U+9FA5; position receives the
// 1-based index of the first one.
bool has_chinese(const QString& text, int* position = nullptr);
// Every byte from 0x80 up becomes "%" and two upper-case hexadecimal digits; others stay.
QString url_encode(const QByteArray& bytes);
// The bytes requested for a download address: percent-encoded UTF-8 when it holds Chinese
// characters, plain UTF-8 otherwise.
QByteArray download_request(const QString& address);
