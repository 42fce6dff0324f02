#pragma once
// The file a target writes each input into, in a folder of its own that lasts for the whole run
// (in memory where the machine has /dev/shm).
#include "tests/fuzz/fuzz_check.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline QString scratch_path(const QString& target, const QString& name)
{
    const QString base
        = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + u'/' + target + QStringLiteral("_XXXXXX"));
    return folder.filePath(name);
}

inline void write_scratch(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}
