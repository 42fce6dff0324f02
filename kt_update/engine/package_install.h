#pragma once
// The update of a package-managed installation: the downloaded Debian package goes to the system's
// package installer (PackageKit on the system bus, which asks polkit); nothing of ours runs as root.
#include <QDBusConnection>
#include <QString>
#include <QStringList>

// A Debian package by its content, whatever its name: an ar archive whose first member is
// debian-binary.
bool is_debian_package(const QString& path);

struct PackageInstallResult {
    bool installed = false;
    QString error; // why not: the transaction's error text, or the bus's
    // What PackageKit reported of a transaction that still succeeded: an edited conffile it kept,
    // for one, as it cannot ask anybody.
    QStringList messages;
    // Cancelled or timed out: the transaction may still have installed the package.
    bool undecided = false;
};

// Longest wait for one transaction, an administrator's password prompt included.
inline constexpr int kPackageInstallTimeoutMs = 30 * 60 * 1000;

// Installs the package file through PackageKit's InstallFiles and waits for the transaction's end
// in a local event loop, so the window stays responsive. Fails at once when the daemon leaves the
// bus meanwhile.
PackageInstallResult install_package_file(const QString& path, int timeoutMs = kPackageInstallTimeoutMs,
    const QDBusConnection& bus = QDBusConnection::systemBus());
