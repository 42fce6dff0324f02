// Verifies a file against a minisign signature and keys file the way KT_Update does, for
// throughput comparisons with b2sum. Exit 0 when the signature holds.
#include "kt_update/engine/release_signature.h"

#include <QFile>
#include <QFileInfo>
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
    if (signature.accept(parse_public_keys(keys.readAll()), signatureFile.readAll(), offered)
        || signature.checkFile(path))
        return 1;
    std::printf("verified  %s\n", argv[1]);
    return 0;
}
