/*
 * Keeps a downloaded file and a small text record beside it, so that a transfer that broke off can
 * go on in a later run. open() compares the record with the update and with the file on disk, then
 * either positions the file after the held bytes or empties it. finish() closes the file and
 * decides whether a record, the bare file or nothing stays behind. range_ links the two: open()
 * and startOver() set it, and finish() reads it to see whether held bytes were being continued.
 */
#include "kt_update/engine/partial_download.h"

#include "kt_update/engine/range_answer.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr qint64 kRecordLimit = 8 * 1024; // a record is a few hundred bytes

std::optional<PartialRecord> read_record(const QString& path)
{
    QFile file(path);
    // The read is bounded as well, so a file that grows after the size check still gives at most
    // 8192 bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kRecordLimit)
        return std::nullopt;
    return parse_partial_record(file.read(kRecordLimit));
}

// An answer that broke off on the way, rather than one that was wrong, can be continued.
bool broke_off(DownloadFailure failure)
{
    switch (failure) {
    case DownloadFailure::Stopped:
    case DownloadFailure::Connection:
    case DownloadFailure::TimedOut:
    case DownloadFailure::Dropped:
        return true;
    default:
        return false;
    }
}

} // namespace

QString partial_record_path(const QString& downloadPath)
{
    return downloadPath + QStringLiteral(".resume");
}

std::optional<PartialRecord> parse_partial_record(const QByteArray& text)
{
    // The last line feed proves the text is complete: "size=1234" cut to "size=12" would otherwise
    // parse as a smaller number.
    if (!text.endsWith('\n'))
        return std::nullopt;
    // Without the final line feed the split gives exactly five lines; with it there would be an
    // empty sixth.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    const char* const keys[] = { "address=", "digest=", "validator=", "total=", "size=" };
    if (lines.size() != int(std::size(keys)))
        return std::nullopt;
    QByteArray values[std::size(keys)];
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (!lines[int(i)].startsWith(keys[i]))
            return std::nullopt;
        values[i] = lines[int(i)].mid(qsizetype(qstrlen(keys[i])));
    }
    PartialRecord record;
    record.address = QString::fromUtf8(values[0]);
    record.digest = values[1];
    record.validator = values[2];
    // Encoding the address again exposes invalid UTF-8, which decoding replaces. The size must
    // leave something to fetch: with total 1000, 1 to 999 pass, 0 and 1000 do not.
    if (record.address.isEmpty() || record.address.toUtf8() != values[0]
        || !is_sendable_validator(record.validator) || !parse_byte_count(values[3], record.total)
        || !parse_byte_count(values[4], record.size) || record.size <= 0 || record.size >= record.total)
        return std::nullopt;
    return record;
}

// The keys and their order must stay those that parse_partial_record expects.
QByteArray format_partial_record(const PartialRecord& record)
{
    return "address=" + record.address.toUtf8() + "\ndigest=" + record.digest
        + "\nvalidator=" + record.validator + "\ntotal=" + QByteArray::number(record.total)
        + "\nsize=" + QByteArray::number(record.size) + '\n';
}

PartialDownload::PartialDownload(QString path, QString address, QByteArray digest, bool checked)
    : path_(std::move(path))
    , address_(std::move(address))
    , digest_(std::move(digest))
    , checked_(checked)
    , file_(path_)
{
}

bool PartialDownload::open()
{
    range_ = {};
    const std::optional<PartialRecord> record = read_record(partial_record_path(path_));
    // The same update, and the file still as the record left it.
    if (record && record->address == address_ && record->digest == digest_ && resumable(record->validator)
        && QFileInfo(path_).size() == record->size && file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)
        && file_.seek(record->size)) {
        range_ = { record->size, record->total, record->validator };
        return true;
    }
    // The file may be open here if only the seek failed, and open() fails on a file that is
    // already open.
    file_.close();
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool PartialDownload::startOver()
{
    file_.close();
    discard(path_);
    range_ = {};
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void PartialDownload::finish(bool complete, const BodyFacts& body)
{
    const QString recordPath = partial_record_path(path_);
    file_.close();
    // Checked first, so that a full disk frees the held bytes whatever else the transfer reported.
    if (body.failure == DownloadFailure::DiskFull) {
        discard(path_);
        return;
    }
    // A transfer that never reached the body left a continued file as it was.
    if (!complete && !body.begun && !body.rangeRefused && range_.offset > 0)
        return;
    // Measured on disk after the close, so the record states what the file really holds.
    const qint64 size = QFileInfo(path_).size();
    // Only the record is removed here; the file stays. With 700 of 1000 bytes held after a dropped
    // connection the code goes on to write a record. A negative total ends here, since any size
    // exceeds it.
    if (complete || !body.begun || !broke_off(body.failure) || !resumable(body.validator) || size <= 0
        || size >= body.total) {
        QFile::remove(recordPath);
        return;
    }
    // QSaveFile puts the new record in place only at commit(), so a half-written one never appears
    // under this name.
    QSaveFile record(recordPath);
    const bool written = record.open(QIODevice::WriteOnly)
        && record.write(format_partial_record({ address_, digest_, body.validator, body.total, size })) >= 0
        && record.commit();
    // An older record would still give the earlier size, say 400 for a file that now holds 700
    // bytes.
    if (!written)
        QFile::remove(recordPath);
}

bool PartialDownload::resumable(const QByteArray& validator) const
{
    // A later check of the whole file makes up for a weaker validator; without it only a quoted
    // ETag will do.
    return !validator.isEmpty() && (checked_ || is_strong_validator(validator));
}

void PartialDownload::discard(const QString& path)
{
    QFile::remove(path);
    QFile::remove(partial_record_path(path));
}
