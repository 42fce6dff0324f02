#pragma once
// What the update service does with one request, as root: the file a user handed over is copied
// into a private folder and checked again against the program folder's own key list and the
// package database before the package tools get it.
#include "kt_update/engine/managed_update.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct UpdateRequest {
    int fd = -1; // the package, open for reading
    QByteArray signature; // its .minisig
    QString fileName; // the name the download was saved under, which the signature names
};

struct RequestOutcome {
    bool installed = false;
    bool refused = false; // the request was refused before the package tools saw it
    QString reason; // why not
    QStringList messages; // what the package tools reported of an install that succeeded
};

// Largest package the service copies.
inline constexpr qint64 kMaxServicePackageBytes = qint64(2) << 30;

// programFolder: KT_Update's folder as the package installed it; workFolder: root's private folder
// for the copies (made 0700 when missing).
RequestOutcome serve_update_request(const UpdateRequest& request, const QString& programFolder,
    const QString& workFolder, const PackageInstaller& install, const PackageTool& tool = run_package_tool);
