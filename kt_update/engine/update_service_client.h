#pragma once
// KT_Update's side of the update service: the verified copy goes over as an open file, with its
// signature, and the service checks and installs it as root.
#include "kt_update/engine/package_install.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

// Waits for the service's answer in a local event loop, so the window stays responsive.
PackageInstallResult install_through_update_service(const QString& path, const QByteArray& signature,
    const QString& fileName, int timeoutMs = kPackageInstallTimeoutMs,
    const QDBusConnection& bus = QDBusConnection::systemBus());
