#include "common/md5.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    MdCtx ctx = new_md5();
    constexpr qint64 kChunk = 128 << 10; // fits the cache, so hashing and copying overlap well
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const qint64 n = file.read(buffer.get(), kChunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n));
    }
    return hex_of(ctx);
}
