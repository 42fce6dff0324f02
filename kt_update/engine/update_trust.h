#pragma once
// Whether a program folder's updates must carry the publisher's signature: always, except in a
// folder outside the package manager whose owner opted out in its own set.ini while it holds no
// key list.
#include "kt_update/engine/release_check.h"
#include "kt_update/engine/release_signature.h"

#include <QString>
#include <optional>

struct UpdateTrust {
    UpdateKeys keys;
    bool signedOnly = true;
    // Set when the folder has no key list and may not go without: every update is refused before
    // anything is fetched.
    std::optional<ReleaseRefusal> refusal;
};

UpdateTrust update_trust(const QString& programFolder, bool managed);
// The run-log line of every update run that goes without signatures.
QString unsigned_updates_line();
