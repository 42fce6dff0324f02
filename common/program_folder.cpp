#include "common/program_folder.h"

#include "common/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex overrideLock;
QString overrideFolder;

const QString kStoreName = QStringLiteral("qinghe");
const QString kManagedMarker = QStringLiteral(".managed");

QString with_separator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Values that belong to the PC rather than the person: the tax device's password and the
// simulated device's count of wrong passwords, the listening port that was free here.
bool bound_to_machine(const QString& relative, const QString& section, const QString& key)
{
    if (relative.compare(QLatin1String("devqry_state.ini"), Qt::CaseInsensitive) == 0)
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
        && relative.compare(QLatin1String("devqry_state.ini"), Qt::CaseInsensitive) != 0)
        return UserFolder::Config;
    return UserFolder::State;
}

// A path of the program folder or of the folder above, split into that folder and the rest.
struct Mapped {
    QString owner; // the program folder or the folder above, clean
    QString relative; // below it, without a leading separator; empty for the folder itself
    bool ownFolder = false;
};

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

// The FHS place of an /opt package's host-specific settings: <root>/opt/<package>/<program>/ has
// them in <root>/etc/opt/<package>/<program>/.
QString administrator_path(const Mapped& m)
{
    if (!m.ownFolder || m.relative.contains(u'/') || !managed_install())
        return {};
    const QFileInfo program(m.owner);
    const QFileInfo package(program.path());
    const QFileInfo opt(package.path());
    if (opt.fileName() != QLatin1String("opt"))
        return {};
    return QDir::cleanPath(opt.path() + QStringLiteral("/etc/opt/") + package.fileName() + u'/'
        + program.fileName() + u'/' + m.relative);
}

QString keeping_separator(const QString& original, const QString& stored)
{
    return original.endsWith(u'/') ? with_separator(stored) : stored;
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

QString made_for_writing(const QString& original, const QString& stored)
{
    make_private_folders(
        original.endsWith(u'/') || QFileInfo(original).isDir() ? stored : QFileInfo(stored).path());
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
    QMutexLocker locker(&overrideLock);
    overrideFolder = folder.isEmpty() ? QString() : with_separator(QDir::cleanPath(folder));
}

bool managed_install()
{
    const QString above = QFileInfo(QDir::cleanPath(program_folder())).path();
    return QFileInfo(above + u'/' + kManagedMarker).isFile();
}

QString writable_location(const QString& path)
{
    // A whole file bound to the machine is found by its name alone.
    return setting_target(path, {}, {});
}

QStringList setting_layers(const QString& path, const QString& section, const QString& key)
{
    const std::optional<Mapped> m = mapped(path);
    if (!m)
        return { path };
    QStringList layers { user_path(*m, bound_to_machine(m->relative, section, key)) };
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
