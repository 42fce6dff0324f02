#pragma once
// Reading a server's answer to a request for the rest of a file.
#include <QByteArray>

// The validator that names this version of the file in a later If-Range: a strong ETag, else
// Last-Modified. Empty when neither is usable (a weak ETag never matches in If-Range).
QByteArray resume_validator(const QByteArray& etag, const QByteArray& lastModified);

// A validator goes back to the server in a header: printable ASCII, 256 bytes at most.
bool is_sendable_validator(const QByteArray& validator);
// A strong ETag names exactly these bytes; Last-Modified (one-second steps) does not.
bool is_strong_validator(const QByteArray& validator);

// A byte count as HTTP writes it: decimal digits only, no sign or blank, within 63 bits.
bool parse_byte_count(const QByteArray& text, qint64& value);

// True when Content-Range says "bytes offset-(total-1)/total": the rest of the same file.
bool continues_file(const QByteArray& contentRange, qint64 offset, qint64 total);

// A 206 continues the held bytes only when it speaks of the same version of the file (its own
// validator equals the one sent in If-Range), its Content-Range is exactly the rest, and its
// length, when it gives one (-1: none), is that of the rest. The body must then end exactly at
// the whole size, which only the end of the transfer can tell.
bool continues_request(const QByteArray& answerValidator, const QByteArray& sentValidator,
    const QByteArray& contentRange, qint64 contentLength, qint64 offset, qint64 total);

// Whether a body that made the file fileBytes long ended where it had to: at the whole size,
// when the answer gave one (total -1: it did not, and any end is the end).
bool ends_whole_file(qint64 fileBytes, qint64 total);
