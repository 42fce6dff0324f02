#pragma once
// The publisher's signature over an installer: minisign's prehashed Ed25519 form, checked with
// the keys pinned in the program folder.
#include "kt_update/engine/minisign_format.h"
#include "kt_update/engine/release_check.h"
#include "kt_update/engine/verified_copy.h"

#include <QList>
#include <QString>
#include <optional>

inline constexpr char kUpdateKeysFile[] = "update_keys.pub";

struct UpdateKeys {
    bool present = false;
    QList<MinisignKey> keys; // empty with the file present: every update is refused
};

// Read from the program folder only; a file too large or unreadable holds no key.
UpdateKeys load_update_keys(const QString& programFolder);

bool ed25519_verify(
    const MinisignKey& key, QByteArrayView message, const std::array<unsigned char, 64>& signature);

class ReleaseSignature {
public:
    // Before the download: the signature's form, its key, its trusted comment and what that
    // comment names. text is the .minisig file.
    std::optional<ReleaseRefusal> accept(
        const QList<MinisignKey>& keys, const QByteArray& text, const OfferedRelease& offered);
    // The size the publisher signed; the download may not pass it. Valid after accept.
    qint64 signedSize() const { return release_.size; }
    // What the publisher signed beside the release (its rollout share, say). Valid after accept.
    const QByteArray& trustedComment() const { return signature_.trustedComment; }
    // After the download: the private copy of the file is exactly the one signed; nothing when
    // the copy could not be made.
    std::optional<ReleaseRefusal> check(const std::optional<VerifiedCopy>& copy) const;

private:
    MinisignSignature signature_;
    MinisignKey key_;
    SignedRelease release_;
};
