/*
 * Decides whether a package file may replace the installed program, using the answers of the dpkg
 * tools. The name and version come from the file, the owner of the program folder and its
 * installed version from the package database, and the two sides are then compared. Every tool
 * call goes through the PackageTool parameter, and a failed call leads to a refusal, never to
 * approval.
 */
#include "kt_update/engine/own_package.h"

#include "platform/processes.h"

#include <QDir>
#include <QFile>

namespace {

constexpr qsizetype kMaxToolOutput = 64 * 1024;
constexpr int kToolTimeoutMs = 30 * 1000;

// "Package: x\nVersion: y\n" as dpkg-deb --field prints two fields.
std::optional<QString> field(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name + ": ")) {
            const QString value = QString::fromUtf8(line.mid(name.size() + 2)).trimmed();
            if (!value.isEmpty())
                return value;
        }
    return std::nullopt;
}

// dpkg-query -S prints "owner[, owner...]: path"; a folder of one package has one owner.
std::optional<QString> folder_owner(const QByteArray& text, const QString& folder)
{
    // The leading ": " ties the match to the whole path: a line ending in ": /srv/opt/vx" does not
    // match the folder /opt/vx.
    const QByteArray suffix = ": " + QFile::encodeName(folder);
    for (const QByteArray& line : text.split('\n'))
        if (line.endsWith(suffix)) {
            // For "vx:amd64: /opt/vx" this leaves "vx:amd64", from which the part before the
            // colon, "vx", is returned.
            const QByteArray owners = line.chopped(suffix.size());
            if (owners.isEmpty() || owners.contains(','))
                return std::nullopt;
            // A multi-arch package is named with its architecture.
            return QString::fromUtf8(owners.split(':').constFirst()).trimmed();
        }
    return std::nullopt;
}

} // namespace

ToolOutput run_package_tool(const QString& program, const QStringList& arguments)
{
    const OutputResult result = run_for_output(program, arguments, kMaxToolOutput, kToolTimeoutMs);
    return { result.finished && result.exitCode == 0, result.output };
}

QString folder_package(const QString& programFolder, const PackageTool& tool)
{
    // The path must be spelled as the database prints it, since folder_owner compares text.
    // "/opt/vx/" becomes "/opt/vx" here.
    const QString folder = QDir::cleanPath(programFolder);
    const ToolOutput owners = tool(QStringLiteral("dpkg-query"), { QStringLiteral("-S"), folder });
    return owners.ok ? folder_owner(owners.text, folder).value_or(QString()) : QString();
}

QString installed_version(const QString& name, const PackageTool& tool)
{
    const ToolOutput installed
        = tool(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${Version}"), name });
    return installed.ok ? QString::fromUtf8(installed.text).trimmed() : QString();
}

OwnPackageCheck check_own_package(const QString& path, const QString& programFolder, const PackageTool& tool)
{
    const ToolOutput fields = tool(QStringLiteral("dpkg-deb"),
        { QStringLiteral("--field"), path, QStringLiteral("Package"), QStringLiteral("Version") });
    const std::optional<QString> name = fields.ok ? field(fields.text, "Package") : std::nullopt;
    const std::optional<QString> version = fields.ok ? field(fields.text, "Version") : std::nullopt;
    // The only refusal without a name and version; the later ones carry both through the lambda
    // below.
    if (!name || !version)
        return { QStringLiteral("无法读取升级软件包的名称和版本"), {}, {} };
    const auto refused = [&](const QString& reason) { return OwnPackageCheck { reason, *name, *version }; };

    const QString own = folder_package(programFolder, tool);
    // An empty owner has to stop here, because there would be no package to compare the offered
    // name and version with.
    if (own.isEmpty())
        return refused(QStringLiteral("软件包数据库中找不到程序目录 %1 所属的唯一软件包")
                .arg(QDir::cleanPath(programFolder)));
    if (*name != own)
        return refused(QStringLiteral("升级软件包 %1 不是本程序的软件包 %2").arg(*name, own));
    const QString installedVersion = installed_version(own, tool);
    if (installedVersion.isEmpty())
        return refused(QStringLiteral("无法读取软件包 %1 已安装的版本").arg(own));
    // dpkg answers through its exit code, so ok means that the relation holds. An equal version is
    // refused, as is a comparison that could not run. dpkg compares runs of digits as numbers,
    // which puts 1.10 above 1.9, unlike a plain text comparison.
    if (!tool(QStringLiteral("dpkg"),
            { QStringLiteral("--compare-versions"), *version, QStringLiteral("gt"), installedVersion })
             .ok)
        return refused(
            QStringLiteral("升级软件包的版本 %1 不比已安装的版本 %2 新").arg(*version, installedVersion));
    // The name and version go back with the approval so that package_installed can later look for
    // exactly this version in the database.
    return { std::nullopt, *name, *version };
}
