#pragma once
// A minisign signature's trusted comment, vouched for by its global signature with a listed key:
// all that counts of a signature over an empty file, such as the publisher's release statement.
#include "kt_update/engine/minisign_format.h"
#include "kt_update/engine/release_check.h"

#include <QList>
#include <QMap>
#include <variant>

struct SignedComment {
    MinisignSignature signature;
    MinisignKey key;
};

// The form (prehashed Ed25519), a key of the list and the global signature over signature and
// trusted comment; else the refusal naming the check that failed.
std::variant<SignedComment, ReleaseRefusal> verify_signed_comment(
    const QList<MinisignKey>& keys, const QByteArray& text);

// The named fields of a trusted comment ("name=value", blank-separated, in any order); fields of
// other names are passed over. Nothing when a named field is given twice or empty.
std::optional<QMap<QByteArray, QByteArray>> comment_fields(
    const QByteArray& comment, const QList<QByteArray>& names);
