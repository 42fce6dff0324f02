/*
 * Verifies the publisher's signed statement of the current release and remembers the newest
 * version seen for each program. check_statement() turns a signature text into either a statement
 * or a reason for failure. The other two functions read and raise the remembered version in an ini
 * file, under one entry per program.
 */
#include "kt_update/engine/release_statement.h"

#include "common/ini_file.h"
#include "kt_update/engine/minisign_format.h"
#include "kt_update/engine/release_check.h"
#include "kt_update/engine/signed_comment.h"

#include <QDateTime>

namespace {

const QString kSeenSection = QStringLiteral("Seen");

StatementVerdict failed(const QString& why)
{
    return { std::nullopt, why };
}

} // namespace

StatementVerdict check_statement(
    const QList<MinisignKey>& keys, const QByteArray& text, const QString& softId, qint64 now)
{
    const auto verified = verify_signed_comment(keys, text);
    if (const auto* refusal = std::get_if<ReleaseRefusal>(&verified))
        return failed(QStringLiteral("发布声明") + refusal->detail);
    const QByteArray& comment = std::get<SignedComment>(verified).signature.trustedComment;
    const auto fields
        = comment_fields(comment, { QByteArrayLiteral("soft"), QByteArrayLiteral("ver"), QByteArrayLiteral("expires") });
    // The number's form is checked before the conversion below, which would turn bad text into 0.
    if (!fields || fields->size() != 3 || !plain_decimal(fields->value("expires")))
        return failed(QStringLiteral("发布声明缺少 soft、ver 或 expires"));
    const ReleaseStatement statement { QString::fromUtf8(fields->value("soft")),
        QString::fromUtf8(fields->value("ver")), fields->value("expires").toLongLong() };
    // "*" stands for any program; otherwise the letter case of the id does not matter.
    if (statement.soft != QStringLiteral("*")
        && statement.soft.compare(softId.trimmed(), Qt::CaseInsensitive) != 0)
        return failed(QStringLiteral("发布声明属于其他程序 soft=%1").arg(statement.soft));
    // A statement whose expiry equals now has already expired.
    if (statement.expires <= now)
        return failed(QStringLiteral("发布声明已于 %1 过期")
                          .arg(QDateTime::fromSecsSinceEpoch(statement.expires)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    return { statement, {} };
}

QString newest_seen_statement(const QString& iniPath, const QString& softId)
{
    // Trimmed and upper-cased exactly as when writing, so differing spellings of an id share one
    // entry.
    return IniFile(iniPath).readString(kSeenSection, softId.trimmed().toUpper());
}

void record_seen_statement(const QString& iniPath, const QString& softId, const QString& version)
{
    // The kept version only rises: with 2.10 stored, 2.9 and 2.10 change nothing. An empty entry
    // compares as "0".
    if (compare_versions(version, newest_seen_statement(iniPath, softId)) <= 0)
        return;
    try {
        IniFile(iniPath).writeString(kSeenSection, softId.trimmed().toUpper(), version);
    } catch (const IniWriteError&) {
        // the next check compares with the older one kept
    }
}
