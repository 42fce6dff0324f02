#pragma once
// A program folder's scanner: the staged Scanner_Access library copied in, and its settings file.
#include <QFile>
#include <QString>

inline bool place_scanner_library(const QString& folder)
{
    return QFile::copy(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon/libScanner_Access.so"),
                       folder + QStringLiteral("/libScanner_Access.so"));
}

inline bool set_scanner_device(const QString& folder, const QString& device)
{
    QFile ini(folder + QStringLiteral("/Scanner_Access.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write("[Scanner]\r\nDevice=" + QFile::encodeName(device) + "\r\n") > 0;
}
