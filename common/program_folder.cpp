#include "common/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex overrideLock;
QString overrideFolder;

QString with_separator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}
} // namespace

QString program_folder()
{
    {
        QMutexLocker locker(&overrideLock);
        if (!overrideFolder.isEmpty())
            return overrideFolder;
    }
    if (QCoreApplication::instance())
        return with_separator(QCoreApplication::applicationDirPath());
    // Before the application object exists (or inside a library used by another program).
    return with_separator(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2));
}

void set_program_folder_override(const QString& folder)
{
    QMutexLocker locker(&overrideLock);
    overrideFolder = folder.isEmpty() ? QString() : with_separator(QDir::cleanPath(folder));
}
