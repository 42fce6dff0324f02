/*
 * Wraps OpenSSL's digest calls so that the context frees itself, and feeds a file through them in
 * chunks, with a failed start, read or finish reported as no digest.
 */
#include "common/file_digest.h"

#include <QFile>
#include <openssl/evp.h>

void DigestContextDeleter::operator()(EVP_MD_CTX* ctx) const
{
    EVP_MD_CTX_free(ctx);
}

DigestContext start_digest(const EVP_MD* md)
{
    DigestContext ctx(EVP_MD_CTX_new());
    // A context that failed to initialise is dropped, so callers need only test for null.
    if (ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        ctx.reset();
    return ctx;
}

QByteArray finish_digest(EVP_MD_CTX* ctx)
{
    // Large enough for any OpenSSL digest; size receives the length really written.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &size) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(size));
}

std::optional<QByteArray> file_digest(const QString& path, const EVP_MD* md)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const DigestContext ctx = start_digest(md);
    if (!ctx)
        return std::nullopt;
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
    QByteArray digest = finish_digest(ctx.get());
    // Even an empty file has a digest, so no bytes here can only mean failure.
    if (digest.isEmpty())
        return std::nullopt;
    return digest;
}
