#pragma once
// The daily log's lines without their time stamps, from every log file of a program folder.
#include "common/gbk.h"

#include <QDir>
#include <QFile>
#include <QStringList>

inline QStringList log_messages(const QString& programFolder)
{
    constexpr int kStampLength = 20; // "yyyy-mm-dd hh:nn:ss "
    QStringList messages;
    const QDir folder(programFolder + QStringLiteral("/log"));
    for (const QString& name : folder.entryList({QStringLiteral("log-*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.endsWith('\r'))
                messages.append(from_gbk(line.mid(kStampLength).chopped(1)));
    }
    return messages;
}
