// Verifies a file against a minisign signature and keys file the way KT_Update does (a private
// copy whose digests are taken while it is written), for throughput comparisons with b2sum. Exit 0
// when the signature holds.
#include "kt_update/engine/release_signature.h"
#include "kt_update/engine/verified_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile keys(QString::fromLocal8Bit(argv[2]));
    QFile signatureFile(QString::fromLocal8Bit(argv[3]));
    if (!keys.open(QIODevice::ReadOnly) || !signatureFile.open(QIODevice::ReadOnly))
        return 2;
    ReleaseSignature signature;
    const OfferedRelease offered { QStringLiteral("BENCH"), QStringLiteral("2.0"), QStringLiteral("1.0"),
        QFileInfo(path).fileName() };
    if (signature.accept(parse_public_keys(keys.readAll()), signatureFile.readAll(), offered))
        return 1;
    QTemporaryDir scratch;
    const std::optional<VerifiedCopy> copy = make_private_copy(path, scratch.path(), offered.fileName);
    const bool refused = !copy || signature.check(copy).has_value();
    if (copy)
        remove_private_copy(*copy);
    if (refused)
        return 1;
    std::printf("verified  %s\n", argv[1]);
    return 0;
}
