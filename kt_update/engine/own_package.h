#pragma once
// Only this program's own package, newer than the installed one, goes to the package installer:
// a signed update for another package, or an older build, must never be installed as root.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The output of one package tool; ok when it ran, ended with 0 and stayed within its bounds.
struct ToolOutput {
    bool ok = false;
    QByteArray text;
};
using PackageTool = std::function<ToolOutput(const QString& program, const QStringList& arguments)>;

// Runs dpkg-deb, dpkg-query or dpkg with a bound on its output and a deadline.
ToolOutput run_package_tool(const QString& program, const QStringList& arguments);

struct OwnPackageCheck {
    // Why the package may not be installed, as a run log line; nothing when it may.
    std::optional<QString> refusal;
    QString name; // the offered package's, once read
    QString version;
};

// Whether the package file at path is the own package of the program in programFolder, at a
// strictly higher version than the installed one.
OwnPackageCheck check_own_package(
    const QString& path, const QString& programFolder, const PackageTool& tool = run_package_tool);

// The package that dpkg's database names as the only owner of programFolder; empty when none.
QString folder_package(const QString& programFolder, const PackageTool& tool = run_package_tool);

// The version of the package name that dpkg's database has installed; empty when none or unreadable.
QString installed_version(const QString& name, const PackageTool& tool = run_package_tool);
