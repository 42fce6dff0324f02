/*
 * Copies an open file into a new private folder and takes its MD5 and BLAKE2b-512 in the same
 * read, so the digests belong to the bytes written. The overload taking a path only opens it and
 * passes the descriptor on. A failure after the folder is made removes it again; after success the
 * caller ends it with remove_private_copy.
 */
#include "kt_update/engine/verified_copy.h"

#include "common/file_digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool write_all(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Reads in to its end into out, hashing what passes; the byte count, or -1 (also past maxBytes).
qint64 copy_hashing(int in, int out, EVP_MD_CTX* md5, EVP_MD_CTX* blake, qint64 maxBytes)
{
    constexpr size_t kChunk = 128 << 10;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        if (EVP_DigestUpdate(md5, buffer.get(), size_t(n)) != 1
            || EVP_DigestUpdate(blake, buffer.get(), size_t(n)) != 1 || !write_all(out, buffer.get(), n))
            return -1;
        total += n;
        // Tested after the write, so up to one 128 KiB chunk past the limit can reach the copy
        // before it is given up.
        if (maxBytes >= 0 && total > maxBytes)
            return -1;
    }
}

} // namespace

std::optional<VerifiedCopy> make_private_copy(
    const QString& source, const QString& folder, const QString& name)
{
    Descriptor in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (in.fd < 0)
        return std::nullopt;
    return make_private_copy(in.fd, folder, name);
}

std::optional<VerifiedCopy> make_private_copy(
    int source, const QString& folder, const QString& name, qint64 maxBytes)
{
    struct stat info { };
    // Asks the open descriptor, not the path, so the file tested is the one read; pipes and
    // devices, which might never end, are refused.
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // mkdtemp fills in the X's in place, hence the writable buffer, which then holds the real
    // folder name.
    QByteArray folderTemplate = QFile::encodeName(folder + QStringLiteral("/verified-XXXXXX"));
    if (!::mkdtemp(folderTemplate.data())) // mode 0700
        return std::nullopt;
    VerifiedCopy copy;
    copy.path = QFile::decodeName(folderTemplate) + u'/' + name;
    Descriptor out;
    out.fd = ::open(
        QFile::encodeName(copy.path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const DigestContext md5 = start_digest(EVP_md5());
    const DigestContext blake = start_digest(EVP_blake2b512());
    copy.size = out.fd >= 0 && md5 && blake ? copy_hashing(source, out.fd, md5.get(), blake.get(), maxBytes) : -1;
    // Write permission goes once the content is complete; a failing close counts too, since it can
    // report a late write error.
    const bool closed = out.fd >= 0 && ::fchmod(out.fd, 0500) == 0 && ::close(out.fd) == 0;
    out.fd = -1;
    if (copy.size < 0 || !closed) {
        remove_private_copy(copy);
        return std::nullopt;
    }
    copy.md5 = QString::fromLatin1(finish_digest(md5.get()).toHex().toUpper());
    copy.blake2b512 = finish_digest(blake.get());
    return copy;
}

void remove_private_copy(const VerifiedCopy& copy)
{
    // QDir takes an empty path for the current directory, which must not be deleted.
    if (!copy.path.isEmpty())
        QDir(QFileInfo(copy.path).path()).removeRecursively();
}
