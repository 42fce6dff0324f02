/*
 * Maps a machine and a release to a fixed bucket, and reads the share that admitted_by_rollout
 * compares it with.
 */
#include "kt_update/engine/staged_rollout.h"

#include "kt_update/engine/signed_comment.h"

#include <QCryptographicHash>
#include <algorithm>

int rollout_bucket(const QString& machineId, const QString& softId, const QString& version)
{
    const QByteArray digest = QCryptographicHash::hash(
        (machineId + u'/' + softId + u'/' + version).toUtf8(), QCryptographicHash::Sha256);
    // Unsigned, so the remainder cannot be negative: bytes 00 00 01 05 make 261, bucket 61.
    quint32 first = 0;
    for (int i = 0; i < 4; ++i)
        first = (first << 8) | static_cast<unsigned char>(digest[i]);
    return int(first % 100);
}

std::optional<int> signed_rollout(const QByteArray& trustedComment)
{
    const auto fields = comment_fields(trustedComment, { QByteArrayLiteral("rollout") });
    if (!fields)
        return std::nullopt;
    const QByteArray value = fields->value("rollout", QByteArray::number(kWholeRollout));
    // At most three digits keep toInt from overflowing; "007" reads as 7, "-5" is refused here and
    // "101" by the range check below.
    if (value.size() > 3 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int percent = value.toInt();
    return percent <= kWholeRollout ? std::optional<int>(percent) : std::nullopt;
}
