#pragma once
// Helpers that several test programs share: copies of program folders and free UDP ports.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QUdpSocket>

// Copies every file below `from` into `to`, keeping the sub-folders.
inline void copy_folder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

// A base port whose ten listening candidates (step 100) are free right now.
inline int free_base_port()
{
    for (;;) {
        const int base = 20000 + QRandomGenerator::global()->bounded(10000);
        bool free = true;
        for (int i = 0; i < 10 && free; ++i) {
            QUdpSocket probe;
            free = probe.bind(QHostAddress::Any, base + 100 * i, QAbstractSocket::DontShareAddress);
        }
        if (free)
            return base;
    }
}
