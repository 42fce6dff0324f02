#pragma once
// Whether the release a signature names is the one on offer: program, version, file name, size.
#include "kt_update/engine/minisign_format.h"

#include <QString>
#include <optional>

// Which check refused an update, for the run log.
enum class FailedCheck { Signature, Key, Program, Version, FileName, Size };

struct ReleaseRefusal {
    FailedCheck check;
    QString detail;
};

// The run-log line that names the refused check.
QString refusal_line(const ReleaseRefusal& refusal);

struct OfferedRelease {
    QString softId; // the updater's SoftId
    QString version; // offered by the service or the stored update
    QString installedVersion;
    QString fileName; // the name the download is saved under
};

// Dotted versions field by field, each field run by run: runs of ASCII digits as numbers, other
// runs as text in any letter case (2.9 < 2.9a < 2.10 < 10.0, "V2.0" < "V10.0"); a missing or empty
// field counts as "0". Negative, zero or positive like a comparison.
int compare_versions(const QString& a, const QString& b);

// Nothing when the signed release names this program, the offered version, newer than the
// installed one (which must not be empty), and the saved file; the size is checked against the file after the download.
std::optional<ReleaseRefusal> check_signed_release(
    const SignedRelease& release, const OfferedRelease& offered);
