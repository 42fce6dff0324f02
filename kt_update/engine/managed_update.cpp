#include "kt_update/engine/managed_update.h"

QString not_a_package_message()
{
    return QStringLiteral("本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装...");
}

int install_managed_update(const QString& path, const QString& programFolder,
    const std::function<void(const QString&)>& report, const PackageTool& tool, const QDBusConnection& bus)
{
    if (!is_debian_package(path)) {
        report(not_a_package_message());
        return 1;
    }
    const OwnPackageCheck own = check_own_package(path, programFolder, tool);
    if (own.refusal) {
        report(*own.refusal);
        report(not_a_package_message());
        return 1;
    }
    const PackageInstallResult result = install_package_file(path, kPackageInstallTimeoutMs, bus);
    // A cancel comes too late once dpkg has run: the database tells what is installed now.
    if (!result.installed && !(result.undecided && installed_version(own.name, tool) == own.version)) {
        report(QStringLiteral("软件包安装失败：") + result.error);
        return 1;
    }
    for (const QString& message : result.messages)
        report(QStringLiteral("PackageKit：") + message);
    return 0;
}
