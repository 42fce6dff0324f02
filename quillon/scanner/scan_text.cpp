/*
 * Cuts a raw scan buffer into trimmed text and fields.
 */
#include "quillon/scanner/scan_text.h"

#include "common/text_split.h"

#include <cstring>

namespace {

bool is_control(char c)
{
    // Without the cast, GBK bytes from 0x80 up could be negative and would be trimmed as controls.
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr int kMinFields = 4;

} // namespace

QByteArray trim_controls(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && is_control(bytes[begin]))
        ++begin;
    while (end > begin && is_control(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

ScanText parse_scan(const char* buffer, int size)
{
    const void* nul = std::memchr(buffer, 0, static_cast<size_t>(size));
    const qsizetype length = nul ? static_cast<const char*>(nul) - buffer : size;
    ScanText scan;
    scan.text = trim_controls(QByteArray(buffer, length));
    const QList<QByteArray> pieces = split_text(scan.text, QByteArray(kArrowSeparator));
    // Too few pieces leave fields empty, but the text is still returned.
    if (pieces.size() < kMinFields)
        return scan;
    // Trimming comes before the cut: a first piece " AB12" gives "12", a second piece "C34" gives
    // "34".
    for (qsizetype i = 0; i < pieces.size(); ++i)
        scan.fields.append(trim_controls(pieces[i]).mid(i == 0 ? 2 : 1));
    return scan;
}
