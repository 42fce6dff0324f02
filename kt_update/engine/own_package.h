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

// Why the package file at path may not be installed over the program in programFolder, as a run
// log line; nothing when it is the folder's own package at a strictly higher version.
std::optional<QString> own_package_refusal(
    const QString& path, const QString& programFolder, const PackageTool& tool = run_package_tool);
