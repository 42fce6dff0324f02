#pragma once
// One scan as the gun delivers it: the trimmed text and, when it splits at "→" into four pieces or
// more, its fields. Texts are GBK bytes; every length counts bytes.
#include <QByteArray>
#include <QList>

struct ScanText {
    QByteArray text;
    QList<QByteArray> fields;
};

// Blanks and control characters (bytes up to 0x20) removed at both ends.
QByteArray trim_controls(const QByteArray& bytes);

// The buffer's text up to its first NUL (or its end), trimmed, split at "→"; each field is its
// trimmed piece less two bytes for the first piece and one byte for every other piece, even when
// that cuts a double-byte character.
ScanText parse_scan(const char* buffer, int size);
