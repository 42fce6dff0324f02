/*
 * Turns a text into a prefix plus the Base64 of nonce, ciphertext and tag, and back again, with a
 * key kept in a per-user file. protect_secret() gets its key from user_key(true), which reads the
 * file or creates a missing one, and throws if neither works. unprotect_secret() uses
 * user_key(false), which creates nothing, so a missing key leads to an empty text. Keys that were
 * found stay cached by path for the life of the process. Prefix, sizes and order of the parts form
 * the stored format: changing one makes existing values unreadable.
 */
#include "platform/secret_protection.h"

#include "platform/user_folders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr auto kPrefix = "enc1:";
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

QString key_path()
{
    // The folder rules of every user file: HOME from the password database, relative XDG ignored.
    return user_folder(UserFolder::Config) + QStringLiteral("/quillon/secret.key");
}

QByteArray read_key_file(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    // Room for one byte more than a key, so that an overlong file reads as 33 bytes and is refused
    // just like a short one.
    QByteArray key(kKeySize + 1, '\0');
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != kKeySize)
        return {};
    key.truncate(kKeySize);
    return key;
}

// O_EXCL so two processes racing on the first protect end up with one key.
QByteArray create_key_file(const QString& path)
{
    // open() creates the file but not its folders, so these must come first.
    make_private_folders(QFileInfo(path).absolutePath());
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw SecretProtectionError("No random numbers for the secret key");
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process created the file first, so its key is used and the one generated here is
        // dropped. If nothing valid can be read, user_key(true) throws on the empty result.
        if (errno == EEXIST)
            return read_key_file(path);
        throw SecretProtectionError("Unable to create " + path.toStdString() + ": " + std::strerror(errno));
    }
    // The key has to be on disk before anything is sealed with it, as a value that outlives its
    // key cannot be opened. A failed write removes the file, because later runs would take a
    // partial one for a damaged key.
    const bool written = ::write(fd, key.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(name.constData());
        throw SecretProtectionError("Unable to write " + path.toStdString());
    }
    return key;
}

// Keys are cached per path, so a changed configuration folder (tests) finds its own key.
QByteArray user_key(bool create)
{
    static QMutex mutex;
    static QHash<QString, QByteArray> cache;
    const QString path = key_path();
    // Held through reading and creating, so threads that make their first call together share one
    // key.
    QMutexLocker locker(&mutex);
    QByteArray key = cache.value(path);
    if (key.isEmpty()) {
        key = read_key_file(path);
        if (key.isEmpty() && create) {
            // A file that exists but gives no key is left alone: replacing it would lose for good
            // the values sealed with the key it held.
            if (QFileInfo::exists(path))
                throw SecretProtectionError("Damaged secret key file " + path.toStdString());
            key = create_key_file(path);
        }
        // Only a key that was found is cached, so a failed lookup is tried again on the next call.
        if (!key.isEmpty())
            cache.insert(path, key);
    }
    if (key.isEmpty() && create)
        throw SecretProtectionError("Unreadable secret key file " + path.toStdString());
    return key;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

auto ubytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }
auto ubytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

QByteArray seal(const QByteArray& key, const QByteArray& plain)
{
    // GCM must not see the same nonce twice under one key, so each call draws a new one and stores
    // it in front of the ciphertext.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(ubytes(nonce), kNonceSize) != 1)
        throw SecretProtectionError("No random numbers for the nonce");
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // GCM ciphertext is as long as the text, and the tag goes behind it: 5 bytes of text give 21
    // here and 33 with the nonce.
    QByteArray cipher(plain.size() + kTagSize, '\0');
    int len = 0;
    int tail = 0;
    const bool ok = ctx
                    && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ubytes(key), ubytes(nonce)) == 1
                    && EVP_EncryptUpdate(ctx.get(), ubytes(cipher), &len, ubytes(plain), int(plain.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.get(), ubytes(cipher) + len, &tail) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, ubytes(cipher) + len + tail) == 1;
    if (!ok)
        throw SecretProtectionError("Encryption failed");
    return nonce + cipher;
}

QByteArray open_sealed(const QByteArray& key, const QByteArray& sealed, bool* ok)
{
    *ok = false;
    // Nonce and tag alone take 28 bytes; anything shorter cannot be split into its parts.
    if (sealed.size() < kNonceSize + kTagSize)
        return {};
    const QByteArray nonce = sealed.left(kNonceSize);
    const QByteArray cipher = sealed.mid(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    QByteArray tag = sealed.right(kTagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(cipher.size() + 1, '\0');
    int len = 0;
    int tail = 0;
    *ok = ctx
          && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, ubytes(key), ubytes(nonce)) == 1
          && EVP_DecryptUpdate(ctx.get(), ubytes(plain), &len, ubytes(cipher), int(cipher.size())) == 1
          && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, ubytes(tag)) == 1
          && EVP_DecryptFinal_ex(ctx.get(), ubytes(plain) + len, &tail) == 1;
    // The tag is checked only in the final step, after plain has been filled, so on failure those
    // bytes are dropped rather than returned.
    if (!*ok)
        return {};
    plain.truncate(len + tail);
    return plain;
}

} // namespace

QString protect_secret(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    const QByteArray sealed = seal(user_key(true), plain.toUtf8());
    return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

bool is_protected_secret(const QString& stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

QString unprotect_secret(const QString& stored)
{
    if (!is_protected_secret(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(std::strlen(kPrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Opening must not create a key, since a new one could not open a value sealed earlier.
    const QByteArray key = user_key(false);
    if (!decoded || key.isEmpty())
        return {};
    bool ok = false;
    const QByteArray plain = open_sealed(key, *decoded, &ok);
    return ok ? QString::fromUtf8(plain) : QString();
}
