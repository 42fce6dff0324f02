#include "common/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex overrideLock;
QString overrideFolder;

const QString kStoreName = QStringLiteral("qinghe");

QString with_separator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString data_home()
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
}

// The user's counterpart of path, or nothing when the program folder is the user's own or the path
// lies outside it and the folder above.
QString stored_path(const QString& path)
{
    const QString folder = QDir::cleanPath(program_folder());
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return {};
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString store = QDir::cleanPath(data_home()) + u'/' + kStoreName;
    const QString own = store + u'/' + QFileInfo(folder).fileName();
    QString stored;
    if (clean == folder || clean.startsWith(folder + u'/'))
        stored = own + clean.mid(folder.size());
    else if (QFileInfo(clean).path() == QFileInfo(folder).path())
        stored = store + u'/' + QFileInfo(clean).fileName();
    else
        return {};
    return path.endsWith(u'/') ? with_separator(stored) : stored;
}

// Every missing folder of the chain is made private to the user.
void make_private_folders(const QString& folder)
{
    QString current;
    for (const QString& part : QDir::cleanPath(folder).split(u'/')) {
        current += part + u'/';
        if (!part.isEmpty() && !QFileInfo::exists(current))
            ::mkdir(QFile::encodeName(current).constData(), 0700);
    }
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

QString readable_location(const QString& path)
{
    const QString stored = stored_path(path);
    return !stored.isEmpty() && QFileInfo::exists(stored) ? stored : path;
}

QString writable_location(const QString& path)
{
    const QString stored = stored_path(path);
    if (stored.isEmpty())
        return path;
    const QFileInfo shipped(path);
    make_private_folders(shipped.isDir() ? stored : QFileInfo(QDir::cleanPath(stored)).path());
    if (shipped.isFile() && !QFileInfo::exists(stored) && QFile::copy(path, stored))
        QFile::setPermissions(stored, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return stored;
}
