// What continues a partial download: the record beside the file (a file in the user's folder
// that anything may have written) and the server's ETag, Last-Modified and Content-Range.
// A record read back is always one that can be continued and survives being written again;
// a validator goes back to the server only as one printable header value.
#include "kt_update/engine/partial_download.h"
#include "kt_update/engine/range_answer.h"
#include "tests/fuzz/fuzz_check.h"

#include <QRegularExpression>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto record = parse_partial_record(text)) {
        FUZZ_CHECK(record->size > 0 && record->size < record->total);
        FUZZ_CHECK(is_sendable_validator(record->validator));
        const auto again = parse_partial_record(format_partial_record(*record));
        FUZZ_CHECK(again && again->address == record->address && again->digest == record->digest
            && again->validator == record->validator && again->total == record->total
            && again->size == record->size);
    }

    const qsizetype cut = text.indexOf('\n');
    const QByteArray etag = cut < 0 ? text : text.left(cut);
    const QByteArray lastModified = cut < 0 ? QByteArray() : text.mid(cut + 1);
    const QByteArray validator = resume_validator(etag, lastModified);
    FUZZ_CHECK(validator.isEmpty() || is_sendable_validator(validator));
    FUZZ_CHECK(
        validator.isEmpty() || (validator == etag && !etag.startsWith("W/")) || validator == lastModified);

    // The offset and size the text itself names, so that accepted answers are reachable.
    static const QRegularExpression numbers(QStringLiteral("(\\d{1,18})\\D+\\d{1,18}\\D+(\\d{1,18})"));
    const auto match = numbers.match(QString::fromLatin1(etag));
    const qint64 offset = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    const qint64 total = match.hasMatch() ? match.captured(2).toLongLong() : 0;
    if (continues_file(etag, offset, total)) // leading zeros are allowed: the values count
        FUZZ_CHECK(etag.startsWith("bytes ") && offset < total
            && etag.mid(etag.lastIndexOf('/') + 1).toLongLong() == total);

    // Lines: ETag, Last-Modified, Content-Range, the validator sent, Content-Length, body bytes.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() >= 6) {
        const QByteArray answer = resume_validator(lines[0], lines[1]);
        const QByteArray& sent = lines[3];
        qint64 length = -1, body = 0;
        if (!parse_byte_count(lines[4], length))
            length = -1;
        parse_byte_count(lines[5], body);
        const auto range = numbers.match(QString::fromLatin1(lines[2]));
        const qint64 from = range.hasMatch() ? range.captured(1).toLongLong() : 0;
        const qint64 whole = range.hasMatch() ? range.captured(2).toLongLong() : 0;
        if (continues_request(answer, sent, lines[2], length, from, whole)) {
            // Only the same version, exactly the rest, and a length that is the rest's.
            FUZZ_CHECK(!answer.isEmpty() && answer == sent && is_sendable_validator(sent));
            FUZZ_CHECK(0 < from && from < whole && continues_file(lines[2], from, whole));
            FUZZ_CHECK(length < 0 || from + length == whole);
            // The continued file is taken only when it is the whole size, never shorter.
            FUZZ_CHECK(ends_whole_file(from + body, whole) == (from + body == whole));
        }
        if (answer != sent)
            FUZZ_CHECK(!continues_request(answer, sent, lines[2], length, from, whole));
    }
    return 0;
}
