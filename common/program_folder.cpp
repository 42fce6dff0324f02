#include "common/program_folder.h"

#include "platform/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex overrideLock;
QString overrideFolder;

const QString kStoreName = QStringLiteral("qinghe");
const QString kManagedMarker = QStringLiteral(".managed");
constexpr qint64 kMaxMarkerBytes = 4096;

QString with_separator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Values that belong to the PC rather than the person: the tax device's password and the
// simulated device's count of wrong passwords, the listening port that was free here, the newest
// release statement the updater has seen.
bool bound_to_machine(const QString& relative, const QString& section, const QString& key)
{
    if (relative.compare(QLatin1String("devqry_state.ini"), Qt::CaseInsensitive) == 0
        || relative.compare(QLatin1String("release_statement.ini"), Qt::CaseInsensitive) == 0)
        return true;
    if (relative.compare(QLatin1String("iniSys.ini"), Qt::CaseInsensitive) != 0
        || section.compare(QLatin1String("sys"), Qt::CaseInsensitive) != 0)
        return false;
    return key.compare(QLatin1String("PSW"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("UdpPrtSvr"), Qt::CaseInsensitive) == 0;
}

UserFolder kind_of(const QString& relative)
{
    if (relative == QLatin1String("tmp_up") || relative.startsWith(QLatin1String("tmp_up/")))
        return UserFolder::Cache;
    if (relative.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)
        && relative.compare(QLatin1String("devqry_state.ini"), Qt::CaseInsensitive) != 0
        && relative.compare(QLatin1String("release_statement.ini"), Qt::CaseInsensitive) != 0)
        return UserFolder::Config;
    return UserFolder::State;
}

// A path of the program folder or of the folder above, split into that folder and the rest.
struct Mapped {
    QString owner; // the program folder or the folder above, clean
    QString relative; // below it, without a leading separator; empty for the folder itself
    bool ownFolder = false;
};

QString folder_above()
{
    return QFileInfo(QDir::cleanPath(program_folder())).path();
}

bool same_folder(const QString& a, const QString& b)
{
    struct stat one { };
    struct stat other { };
    return ::stat(QFile::encodeName(a).constData(), &one) == 0
        && ::stat(QFile::encodeName(b).constData(), &other) == 0 && one.st_dev == other.st_dev
        && one.st_ino == other.st_ino;
}

// The folder the package recorded in its marker ("/opt/qinghe"), when that is the folder above
// the program folder itself: reached through a symlink or a bind mount it still is, a copy of
// the installed tree elsewhere is not.
std::optional<QString> read_recorded_install(const QString& above)
{
    QFile marker(above + u'/' + kManagedMarker);
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : marker.read(kMaxMarkerBytes).split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        const QString recorded = QDir::cleanPath(QFile::decodeName(text));
        if (QDir::isAbsolutePath(recorded) && same_folder(recorded, above))
            return recorded;
        return std::nullopt;
    }
    return std::nullopt;
}

// Every settings access and log line asks: the marker is read once for the folder.
struct RecordedInstall {
    QString above;
    std::optional<QString> recorded;
};
QMutex recordedLock;
std::optional<RecordedInstall> recordedCache;

std::optional<QString> recorded_install()
{
    const QString above = folder_above();
    QMutexLocker locker(&recordedLock);
    if (!recordedCache || recordedCache->above != above)
        recordedCache = RecordedInstall { above, read_recorded_install(above) };
    return recordedCache->recorded;
}

bool is_portable(const QString& folder)
{
    return !managed_install() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

std::optional<Mapped> mapped(const QString& path)
{
    const QString folder = QDir::cleanPath(program_folder());
    if (is_portable(folder))
        return std::nullopt;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString above = QFileInfo(folder).path();
    if (clean == folder)
        return Mapped { folder, {}, true };
    if (clean.startsWith(folder + u'/'))
        return Mapped { folder, clean.mid(folder.size() + 1), true };
    if (QFileInfo(clean).path() == above && clean != above)
        return Mapped { above, QFileInfo(clean).fileName(), false };
    return std::nullopt;
}

QString user_path(const Mapped& m, bool perMachine)
{
    QString stored = user_folder(kind_of(m.relative)) + u'/' + kStoreName + u'/' + folder_key(m.owner);
    if (perMachine)
        stored += u'/' + machine_key();
    return m.relative.isEmpty() ? stored : stored + u'/' + m.relative;
}

// The FHS place of an /opt package's host-specific settings: a package the marker records in
// <root>/opt/<package>/ has those of <program> in <root>/etc/opt/<package>/<program>/.
QString administrator_path(const Mapped& m)
{
    if (!m.ownFolder || m.relative.isEmpty() || m.relative.contains(u'/'))
        return {};
    const std::optional<QString> package = recorded_install();
    if (!package)
        return {};
    const QFileInfo opt(QFileInfo(*package).path());
    if (opt.fileName() != QLatin1String("opt"))
        return {};
    return QDir::cleanPath(opt.path() + QStringLiteral("/etc/opt/") + QFileInfo(*package).fileName() + u'/'
        + QFileInfo(m.owner).fileName() + u'/' + m.relative);
}

QString keeping_separator(const QString& original, const QString& stored)
{
    return original.endsWith(u'/') ? with_separator(stored) : stored;
}

// The user's files are private: what the process creates from now on (logs, downloads, settings)
// is 0600 in 0700 folders, and a file an earlier version made readable by others is tightened.
QString made_for_writing(const QString& original, const QString& stored)
{
    static std::once_flag privateFiles;
    std::call_once(privateFiles, [] { ::umask(077); });
    const bool folder = original.endsWith(u'/') || QFileInfo(original).isDir();
    make_private_folders(folder ? stored : QFileInfo(stored).path());
    if (!folder && QFileInfo(stored).isFile())
        ::chmod(QFile::encodeName(stored).constData(), 0600);
    return keeping_separator(original, stored);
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
    return with_separator(
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2));
}

void set_program_folder_override(const QString& folder)
{
    {
        QMutexLocker locker(&overrideLock);
        overrideFolder = folder.isEmpty() ? QString() : with_separator(QDir::cleanPath(folder));
    }
    QMutexLocker locker(&recordedLock);
    recordedCache.reset();
}

bool managed_install()
{
    return recorded_install().has_value();
}

QString packaged_program_folder()
{
    const QString folder = program_folder();
    const std::optional<QString> package = recorded_install();
    return package ? with_separator(*package + u'/' + QDir(folder).dirName()) : folder;
}

QString writable_location(const QString& path)
{
    // A whole file bound to the machine is found by its name alone.
    return setting_target(path, {}, {});
}

bool uses_user_folders()
{
    return !is_portable(QDir::cleanPath(program_folder()));
}

QStringList setting_layers(const QString& path, const QString& section, const QString& key)
{
    const std::optional<Mapped> m = mapped(path);
    if (!m)
        return { path };
    // A value the user typed into their own file comes before the one kept for the machine.
    QStringList layers { user_path(*m, false) };
    if (bound_to_machine(m->relative, section, key))
        layers.append(user_path(*m, true));
    if (const QString administrator = administrator_path(*m); !administrator.isEmpty())
        layers.append(administrator);
    layers.append(path);
    return layers;
}

QString setting_target(const QString& path, const QString& section, const QString& key)
{
    const std::optional<Mapped> m = mapped(path);
    return m ? made_for_writing(path, user_path(*m, bound_to_machine(m->relative, section, key))) : path;
}

QString administrator_layer(const QString& path)
{
    const std::optional<Mapped> m = mapped(path);
    return m ? administrator_path(*m) : QString();
}
