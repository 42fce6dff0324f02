/*
 * Computes MD5 as hex text by two routes: bytes in memory pass through an OpenSSL context owned
 * here, while a file is left to file_digest and its raw digest only turned into hex.
 */
#include "common/md5.h"

#include "common/file_digest.h"

#include <memory>
#include <openssl/evp.h>

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Finalises the context, so call it once per context; MD5 yields 16 bytes, hence 32 digits.
QByteArray hex_of(const MdCtx& ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    return QByteArray(reinterpret_cast<const char*>(digest), size).toHex();
}

MdCtx new_md5()
{
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    return ctx;
}

} // namespace

QByteArray md5_hex(QByteArrayView data)
{
    MdCtx ctx = new_md5();
    EVP_DigestUpdate(ctx.get(), data.data(), static_cast<size_t>(data.size()));
    return hex_of(ctx);
}

std::optional<QByteArray> md5_file_hex(const QString& path)
{
    const auto digest = file_digest(path, EVP_md5());
    if (!digest)
        return std::nullopt;
    return digest->toHex();
}
