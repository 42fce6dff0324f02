/*
 * Checks a minisign signature text against a key list and reads named fields from a trusted
 * comment. The first check to fail decides the refusal: no keys, unreadable text, wrong form,
 * unlisted key, bad global signature. The signature over the file itself is not verified here, and
 * comment_fields verifies nothing, so a comment has to pass verify_signed_comment before its
 * fields count.
 */
#include "kt_update/engine/signed_comment.h"

#include "kt_update/engine/release_signature.h"

#include <algorithm>

namespace {

QString key_id_text(const std::array<unsigned char, 8>& id)
{
    QByteArray bytes(reinterpret_cast<const char*>(id.data()), qsizetype(id.size()));
    // The id is shown last byte first: 01 02 03 04 05 06 07 08 becomes 0807060504030201.
    std::reverse(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

std::variant<SignedComment, ReleaseRefusal> verify_signed_comment(
    const QList<MinisignKey>& keys, const QByteArray& text)
{
    if (keys.isEmpty())
        return ReleaseRefusal { FailedCheck::Key,
            QStringLiteral("%1 中没有有效的公钥").arg(QLatin1String(kUpdateKeysFile)) };
    const auto parsed = parse_signature(text);
    if (!parsed)
        return ReleaseRefusal { FailedCheck::Signature, QStringLiteral("签名文件格式无效") };
    if (!parsed->prehashed())
        return ReleaseRefusal { FailedCheck::Signature, QStringLiteral("签名不是预哈希的 Ed25519 签名（ED）") };
    const auto key = std::find_if(keys.begin(), keys.end(),
        [&](const MinisignKey& candidate) { return candidate.id == parsed->keyId; });
    if (key == keys.end())
        return ReleaseRefusal { FailedCheck::Key,
            QStringLiteral("签名所用的公钥 %1 不在 %2 中")
                .arg(key_id_text(parsed->keyId), QLatin1String(kUpdateKeysFile)) };
    // The global signature covers the raw signature followed directly by the comment, so neither
    // can be exchanged alone.
    const QByteArray signedComment = QByteArray(reinterpret_cast<const char*>(parsed->signature.data()),
                                         qsizetype(parsed->signature.size()))
        + parsed->trustedComment;
    if (!ed25519_verify(*key, signedComment, parsed->globalSignature))
        return ReleaseRefusal { FailedCheck::Signature, QStringLiteral("可信注释的签名无效") };
    return SignedComment { *parsed, *key };
}

std::optional<QMap<QByteArray, QByteArray>> comment_fields(
    const QByteArray& comment, const QList<QByteArray>& names)
{
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& field : comment.split(' ')) {
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0 || !names.contains(field.left(equals)))
            continue;
        // With rollout asked for, "rollout=5 rollout=5" and "rollout=" both reject the whole
        // comment, while "rollout=a=b" yields the value a=b.
        if (fields.contains(field.left(equals)) || equals + 1 == field.size())
            return std::nullopt;
        fields.insert(field.left(equals), field.mid(equals + 1));
    }
    return fields;
}
