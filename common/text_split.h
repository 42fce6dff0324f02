#pragma once
// Splitting of byte texts: the pieces between separators plus the piece after the last one
// (possibly empty); an empty text gives no pieces.
#include <QByteArray>
#include <QList>

inline constexpr char kPieceSeparator[] = "^^";
inline constexpr char kArrowSeparator[] = "\xA1\xFA"; // "→" in GBK

QList<QByteArray> split_text(const QByteArray& text, const QByteArray& separator);
