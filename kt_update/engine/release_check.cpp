#include "kt_update/engine/release_check.h"

#include <QStringList>
#include <algorithm>

namespace {

bool all_digits(const QString& text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c < u'\x80'; });
}

// Numbers of any length, without converting them.
int compare_numbers(QString a, QString b)
{
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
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
        const QString x = i < left.size() ? left[i] : QStringLiteral("0");
        const QString y = i < right.size() ? right[i] : QStringLiteral("0");
        const int order = all_digits(x) && all_digits(y) ? compare_numbers(x, y) : x.compare(y);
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
    if (release.ver != offered.version.trimmed())
        return ReleaseRefusal {
            FailedCheck::Version,
            QStringLiteral("签名的版本 ver=%1 不是提供的版本 %2").arg(release.ver, offered.version.trimmed())
        };
    if (compare_versions(release.ver, offered.installedVersion) <= 0)
        return ReleaseRefusal { FailedCheck::Version,
            QStringLiteral("版本 %1 不比已安装的版本 %2 新")
                .arg(release.ver, offered.installedVersion.trimmed()) };
    if (release.file != offered.fileName)
        return ReleaseRefusal { FailedCheck::FileName,
            QStringLiteral("签名的文件名 file=%1 不是下载的文件名 %2").arg(release.file, offered.fileName) };
    return std::nullopt;
}
