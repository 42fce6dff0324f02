#pragma once
// The installer's file in the download folder and the record beside it ("<file>.resume") that
// lets a later run of the same update continue a transfer that ended early.
#include "kt_update/engine/http_download.h"

#include <QFile>
#include <QString>
#include <optional>

// What a partial file is: written whole and atomically once a transfer has ended early.
struct PartialRecord {
    QString address; // as the update names it, before any encoding
    QByteArray digest; // the digest the update expects
    QByteArray validator; // the server's ETag or Last-Modified for this version of the file
    qint64 total = 0; // size of the whole file
    qint64 size = 0; // bytes of it on disk
};

QString partial_record_path(const QString& downloadPath);
// Nothing for a record that is missing, too large or does not parse.
std::optional<PartialRecord> parse_partial_record(const QByteArray& text);
QByteArray format_partial_record(const PartialRecord& record);

class PartialDownload {
public:
    // checked: a digest or a signature will check the whole file; without, a transfer is only
    // continued on a strong validator.
    PartialDownload(QString path, QString address, QByteArray digest, bool checked);

    // Opens the file after the bytes an earlier run of this same update left, or empty when there
    // is nothing to continue. False when the file cannot be opened.
    bool open();
    QFile& file() { return file_; }
    // The rest of the file to ask for: offset 0 when starting over.
    const RangeRequest& range() const { return range_; }
    // After a refused range: drops the record and the held bytes and opens the file empty, so
    // that the whole file can be asked for. False when the file cannot be opened.
    bool startOver();
    // After the transfer: a body whose connection dropped and that can be continued keeps a
    // record of itself; any other outcome leaves no record, so the next run starts over. A file
    // that met a full disk goes too, to give the space back.
    void finish(bool complete, const BodyFacts& body);

    // A file that failed its digest is never continued: it goes with its record.
    static void discard(const QString& path);

private:
    bool resumable(const QByteArray& validator) const;

    QString path_;
    QString address_;
    QByteArray digest_;
    bool checked_;
    QFile file_;
    RangeRequest range_;
};
