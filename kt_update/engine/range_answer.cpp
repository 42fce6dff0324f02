/*
 * Stateless checks on the header values of a resumed download. continues_request() combines them:
 * validator first, then the byte range through continues_file(), then the length. Any value that
 * does not parse counts as a refusal.
 */
#include "kt_update/engine/range_answer.h"

bool parse_byte_count(const QByteArray& text, qint64& value)
{
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the conversion cannot
    // overflow. On failure value keeps what it had.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = text.toLongLong();
    return true;
}

bool is_sendable_validator(const QByteArray& validator)
{
    if (validator.isEmpty() || validator.size() > 256)
        return false;
    for (const char c : validator) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // elsewhere they fail the second.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool is_strong_validator(const QByteArray& validator)
{
    return validator.startsWith('"') && is_sendable_validator(validator);
}

QByteArray resume_validator(const QByteArray& etag, const QByteArray& lastModified)
{
    if (!etag.startsWith("W/") && is_sendable_validator(etag))
        return etag;
    return is_sendable_validator(lastModified) ? lastModified : QByteArray();
}

bool continues_file(const QByteArray& contentRange, qint64 offset, qint64 total)
{
    const QByteArray prefix = "bytes ";
    if (!contentRange.startsWith(prefix))
        return false;
    const QByteArray spec = contentRange.mid(prefix.size());
    const qsizetype dash = spec.indexOf('-');
    const qsizetype slash = spec.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    qint64 first = 0, last = 0, size = 0;
    // For offset 400 and total 1000 only "400-999/1000" passes.
    return parse_byte_count(spec.left(dash), first)
        && parse_byte_count(spec.mid(dash + 1, slash - dash - 1), last)
        && parse_byte_count(spec.mid(slash + 1), size) && first == offset && size == total
        && last == total - 1 && first <= last;
}

bool continues_request(const QByteArray& answerValidator, const QByteArray& sentValidator,
    const QByteArray& contentRange, qint64 contentLength, qint64 offset, qint64 total)
{
    // With the same numbers a stated length must be 600.
    return offset > 0 && is_sendable_validator(sentValidator) && answerValidator == sentValidator
        && continues_file(contentRange, offset, total)
        && (contentLength < 0 || contentLength == total - offset);
}

bool ends_whole_file(qint64 fileBytes, qint64 total)
{
    return total < 0 || fileBytes == total;
}
