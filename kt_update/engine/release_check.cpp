/*
 * Orders dotted version strings and checks that a signed release is the one on offer.
 * compare_versions() splits at the dots, compare_fields() walks two fields run by run, and
 * compare_numbers() settles runs of digits. check_signed_release() relies on that order for its
 * newer-than-installed test and returns the first mismatch it meets, or nothing when all its
 * checks pass.
 */
#include "kt_update/engine/release_check.h"

#include <QStringList>
#include <algorithm>

namespace {

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The next run of ASCII digits or of other characters in field from pos on.
QStringView next_run(QStringView field, qsizetype& pos)
{
    // pos must lie inside the field, as its character is read at once. "2a10" gives "2", "a" and
    // "10" on successive calls.
    const qsizetype start = pos;
    const bool digits = is_ascii_digit(field[pos]);
    while (pos < field.size() && is_ascii_digit(field[pos]) == digits)
        ++pos;
    return field.mid(start, pos - start);
}

// Numbers of any length, without converting them.
int compare_numbers(QStringView a, QStringView b)
{
    // One digit is always kept, so "00" becomes "0" and equals it.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    // Without leading zeros the longer number is the larger: "10" beats "9". At equal length,
    // character order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Runs of digits as numbers, other runs as text without regard to case; a number sorts before
// text and a field that runs out first is the smaller ("9" < "9a").
int compare_fields(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView x = next_run(a, i);
        const QStringView y = next_run(b, j);
        // The loop condition guarantees that neither run is empty, so front() is valid.
        const bool xDigits = is_ascii_digit(x.front());
        const bool yDigits = is_ascii_digit(y.front());
        int order = 0;
        if (xDigits != yDigits)
            order = xDigits ? -1 : 1;
        else
            order = xDigits ? compare_numbers(x, y) : x.compare(y, Qt::CaseInsensitive);
        if (order != 0)
            return order;
    }
    // All shared runs were equal, so the field with something left is the larger.
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

QString check_name(FailedCheck check)
{
    switch (check) {
    case FailedCheck::Signature:
        return QStringLiteral("签名");
    case FailedCheck::Key:
        return QStringLiteral("公钥");
    case FailedCheck::Program:
        return QStringLiteral("程序");
    case FailedCheck::Version:
        return QStringLiteral("版本");
    case FailedCheck::FileName:
        return QStringLiteral("文件名");
    case FailedCheck::Size:
        return QStringLiteral("大小");
    }
    return {};
}

} // namespace

QString refusal_line(const ReleaseRefusal& refusal)
{
    return QStringLiteral("未通过的校验：") + check_name(refusal.check) + QStringLiteral("，")
        + refusal.detail;
}

int compare_versions(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter version is padded, so "1.2" equals "1.2.0", and "1..3" reads as "1.0.3".
        const QString x = i < left.size() && !left[i].isEmpty() ? left[i] : QStringLiteral("0");
        const QString y = i < right.size() && !right[i].isEmpty() ? right[i] : QStringLiteral("0");
        const int order = compare_fields(x, y);
        // Text comparison may return any positive or negative number; callers get -1, 0 or 1.
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<ReleaseRefusal> check_signed_release(
    const SignedRelease& release, const OfferedRelease& offered)
{
    if (release.soft.trimmed().compare(offered.softId.trimmed(), Qt::CaseInsensitive) != 0)
        return ReleaseRefusal { FailedCheck::Program,
            QStringLiteral("签名的程序 soft=%1 不是本程序 %2").arg(release.soft, offered.softId.trimmed()) };
    // The spelling must match: "1.0" signed and "1.0.0" offered is refused, although
    // compare_versions() calls them equal.
    if (release.ver != offered.version.trimmed())
        return ReleaseRefusal {
            FailedCheck::Version,
            QStringLiteral("签名的版本 ver=%1 不是提供的版本 %2").arg(release.ver, offered.version.trimmed())
        };
    // An empty version would compare as "0" and make nearly any release look newer, so it is
    // refused before the comparison.
    if (offered.installedVersion.trimmed().isEmpty())
        return ReleaseRefusal { FailedCheck::Version,
            QStringLiteral("已安装的版本为空，无法判断版本 %1 是否更新").arg(release.ver) };
    // An equal version is refused too, so neither a reinstall nor a downgrade passes.
    if (compare_versions(release.ver, offered.installedVersion) <= 0)
        return ReleaseRefusal { FailedCheck::Version,
            QStringLiteral("版本 %1 不比已安装的版本 %2 新")
                .arg(release.ver, offered.installedVersion.trimmed()) };
    // Compared exactly, letter case included.
    if (release.file != offered.fileName)
        return ReleaseRefusal { FailedCheck::FileName,
            QStringLiteral("签名的文件名 file=%1 不是下载的文件名 %2").arg(release.file, offered.fileName) };
    return std::nullopt;
}
