#include "kt_update/engine/managed_update.h"

#include "kt_update/engine/own_package.h"
#include "kt_update/engine/package_install.h"

QString not_a_package_message()
{
    return QStringLiteral("本机程序由软件包管理器安装，升级文件必须是软件包，未执行安装...");
}

int install_managed_update(
    const QString& path, const QString& programFolder, const std::function<void(const QString&)>& report)
{
    if (!is_debian_package(path)) {
        report(not_a_package_message());
        return 1;
    }
    if (const std::optional<QString> refusal = own_package_refusal(path, programFolder)) {
        report(*refusal);
        report(not_a_package_message());
        return 1;
    }
    const PackageInstallResult result = install_package_file(path);
    if (!result.installed) {
        report(QStringLiteral("软件包安装失败：") + result.error);
        return 1;
    }
    for (const QString& message : result.messages)
        report(QStringLiteral("PackageKit：") + message);
    return 0;
}
