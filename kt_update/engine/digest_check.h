#pragma once
// Whether a downloaded installer may be run.
#include <QByteArray>
#include <QString>

// "INIT" stands for a pending update without a known digest.
inline constexpr char kNoDigestKnown[] = "INIT";

// Passes when the computed digest equals the expected one exactly (no trimming, no case
// folding), or when no digest is known and something else vouches for the file: HTTPS, whose
// certificate the download client always verifies, or the publisher's signature. An unreadable
// file (empty digest) never passes.
bool digest_accepted(const QString& expected, const QString& computed, bool vouched);
bool is_https_address(const QByteArray& requestUrl);
