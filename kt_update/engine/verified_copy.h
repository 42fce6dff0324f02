#pragma once
// The downloaded installer copied, without following links, into a folder of its own while its
// digests are taken: the copy is what is checked and what runs, whatever later happens to the
// download.
#include <QByteArray>
#include <QString>
#include <optional>

struct VerifiedCopy {
    QString path; // the copy, readable and executable by its owner only
    QString md5; // 32 upper-case hexadecimal digits
    QByteArray blake2b512; // raw
    qint64 size = 0;
};

// Copies the regular file source into a new private folder below folder, as name; nothing when
// source is a link or not a regular file, or anything cannot be read or written.
std::optional<VerifiedCopy> make_private_copy(
    const QString& source, const QString& folder, const QString& name);
// The same from a file open for reading (the update service gets one over the bus), read from
// where it stands; the descriptor stays open. Nothing either when more than maxBytes (unless
// negative) come.
std::optional<VerifiedCopy> make_private_copy(
    int source, const QString& folder, const QString& name, qint64 maxBytes = -1);
// Removes the copy and its folder.
void remove_private_copy(const VerifiedCopy& copy);
