/*
 * Takes a downloaded file through checks of its format, owner and version before the install
 * callback may run, and each failure reports a line and ends with 1. The callback's answer is then
 * weighed together with the package database.
 */
#include "kt_update/engine/managed_update.h"

QString not_a_package_message()
{
    return QStringLiteral("本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装...");
}

bool package_installed(const PackageInstallResult& result, const OwnPackageCheck& package, const PackageTool& tool)
{
    // An undecided result counts only if the database now shows exactly the offered version.
    // check_own_package found a lower one there before the installation, so a match means that the
    // new version arrived.
    return result.installed || (result.undecided && installed_version(package.name, tool) == package.version);
}

int install_managed_update(const QString& path, const QString& programFolder,
    const std::function<void(const QString&)>& report, const PackageInstaller& install, const PackageTool& tool)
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
    const PackageInstallResult result = install(path);
    if (!package_installed(result, own, tool)) {
        report(QStringLiteral("软件包安装失败：") + result.error);
        return 1;
    }
    for (const QString& message : result.messages)
        report(QStringLiteral("PackageKit：") + message);
    return 0;
}
