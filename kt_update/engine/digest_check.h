#pragma once
// Whether a downloaded installer may be run.
#include <QByteArray>
#include <QString>

// "INIT" stands for a pending update without a known digest.
inline constexpr char kNoDigestKnown[] = "INIT";

// Passes when the computed digest equals the expected one exactly (no trimming, no case
// folding), or when no digest is known and the file came over HTTPS, whose certificate the
// download client always verifies. An unreadable file (empty digest) never passes.
bool digest_accepted(const QString& expected, const QString& computed, bool overHttps);
bool is_https_address(const QByteArray& requestUrl);
