#pragma once
// How a downloaded update is installed in a package-managed installation: only a Debian package of
// this program, newer than the installed one, and only through the package tools; the installer
// program itself never runs.
#include "kt_update/engine/own_package.h"
#include "kt_update/engine/package_install.h"

#include <QString>
#include <functional>

// The status line (and run log line) shown when a downloaded update is not a package.
QString not_a_package_message();

// Hands a package file to the package tools: the update service for a user, PackageKit for root.
using PackageInstaller = std::function<PackageInstallResult(const QString& path)>;

// Whether a transaction installed the package: a cancel or a lost answer comes too late once dpkg
// has run, so then the package database tells.
bool package_installed(
    const PackageInstallResult& result, const OwnPackageCheck& package, const PackageTool& tool = run_package_tool);

// Installs the verified download at path when it is the own package of the program in
// programFolder at a higher version; report shows a status line in red. Returns the
// installation's result code: 0 on success, else 1.
int install_managed_update(const QString& path, const QString& programFolder,
    const std::function<void(const QString&)>& report, const PackageInstaller& install,
    const PackageTool& tool = run_package_tool);
