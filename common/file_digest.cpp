#include "common/file_digest.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::optional<QByteArray> file_digest(const QString& path, const EVP_MD* md, qint64* length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return std::nullopt;
    constexpr qint64 kChunk = 128 << 10; // fits the cache, so hashing and copying overlap well
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.get(), kChunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n));
        total += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return std::nullopt;
    if (length)
        *length = total;
    return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(size));
}
