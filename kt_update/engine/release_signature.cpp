/*
 * Checks an installer against the publisher's signature in two stages. accept() runs before the
 * download: it verifies the signed comment, matches the release it names with the offer and stores
 * signature, key and release. check() runs after it and holds the copied file's size and hash
 * against those stored values, so it means something only once accept() has returned nothing.
 */
#include "kt_update/engine/release_signature.h"

#include "kt_update/engine/signed_comment.h"

#include <QFile>
#include <algorithm>
#include <memory>
#include <openssl/evp.h>

namespace {

// Lets unique_ptr free the OpenSSL objects on every way out, including a failed allocation of the
// other one.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

ReleaseRefusal refuse(FailedCheck check, const QString& detail)
{
    return { check, detail };
}

} // namespace

UpdateKeys load_update_keys(const QString& programFolder)
{
    UpdateKeys result;
    QFile file(programFolder + u'/' + QLatin1String(kUpdateKeysFile));
    if (!file.exists())
        return result;
    // Set before opening, so a file that exists but cannot be read still counts as present, with
    // no keys.
    result.present = true;
    // The extra byte tells a file over the limit from one exactly at it.
    if (file.open(QIODevice::ReadOnly))
        result.keys = parse_public_keys(file.read(kMaxKeysFileBytes + 1));
    return result;
}

bool ed25519_verify(
    const MinisignKey& key, QByteArrayView message, const std::array<unsigned char, 64>& signature)
{
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest arguments are null because Ed25519 does its own hashing. Only 1 means success;
    // OpenSSL may also return negative values.
    return pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1
        && EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()))
        == 1;
}

std::optional<ReleaseRefusal> ReleaseSignature::accept(
    const QList<MinisignKey>& keys, const QByteArray& text, const OfferedRelease& offered)
{
    const auto verified = verify_signed_comment(keys, text);
    if (const auto* refusal = std::get_if<ReleaseRefusal>(&verified))
        return *refusal;
    const auto& [parsed, key] = std::get<SignedComment>(verified);
    const auto release = parse_trusted_comment(parsed.trustedComment);
    if (!release)
        return refuse(FailedCheck::Signature, QStringLiteral("可信注释缺少 soft、ver、file 或 size"));
    if (auto refusal = check_signed_release(*release, offered))
        return refusal;
    // Stored only after every check, so a refused text leaves the earlier state untouched.
    signature_ = parsed;
    key_ = key;
    release_ = *release;
    return std::nullopt;
}

std::optional<ReleaseRefusal> ReleaseSignature::check(const std::optional<VerifiedCopy>& copy) const
{
    // BLAKE2b-512 yields 64 bytes; another length means there is no usable hash.
    if (!copy || copy->blake2b512.size() != 64)
        return refuse(FailedCheck::Signature, QStringLiteral("无法读取下载的文件"));
    if (copy->size != release_.size)
        return refuse(FailedCheck::Size,
            QStringLiteral("签名的大小 size=%1 不是文件的大小 %2").arg(release_.size).arg(copy->size));
    // The signature covers the file's hash, not its raw bytes.
    if (!ed25519_verify(key_, copy->blake2b512, signature_.signature))
        return refuse(FailedCheck::Signature, QStringLiteral("文件内容与签名不符"));
    return std::nullopt;
}
