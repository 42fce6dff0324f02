#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString home_folder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return home;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QStringLiteral("/");
}

bool plain_id(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9a-f]{32}$"));
    return plain.match(id).hasMatch();
}

QString read_id(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(64)).trimmed() : QString();
}

// Of programs that start at once, the first to link its whole id into place wins and the others
// read that one: the file is never seen half written. A damaged id (or a file system without
// hard links) is replaced whole, and what the file then holds is used.
QString users_machine_id()
{
    const QString folder = user_folder(UserFolder::State) + QStringLiteral("/qinghe");
    const QString path = folder + QStringLiteral("/machine-id");
    if (const QString id = read_id(path); plain_id(id))
        return id;
    make_private_folders(folder);
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1)
        return {};
    const QByteArray id = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    QTemporaryFile draft(path + QStringLiteral(".XXXXXX"));
    if (!draft.open() || draft.write(id) != id.size() || !draft.flush())
        return {};
    const QByteArray name = QFile::encodeName(path);
    const QByteArray drafted = QFile::encodeName(draft.fileName());
    if (::link(drafted.constData(), name.constData()) == 0)
        return QString::fromLatin1(id);
    if (const QString other = read_id(path); plain_id(other))
        return other;
    ::rename(drafted.constData(), name.constData());
    const QString kept = read_id(path);
    return plain_id(kept) ? kept : QString();
}

} // namespace

QString user_folder(UserFolder kind)
{
    struct Rule {
        const char* variable;
        const char* fallback;
    };
    static const Rule rules[] = {
        { "XDG_CONFIG_HOME", "/.config" },
        { "XDG_STATE_HOME", "/.local/state" },
        { "XDG_CACHE_HOME", "/.cache" },
        { "XDG_DATA_HOME", "/.local/share" },
    };
    const Rule& rule = rules[static_cast<int>(kind)];
    // A relative value is invalid and ignored, as the XDG base directory rules say.
    const QString value = qEnvironmentVariable(rule.variable);
    const QString folder = QDir::isAbsolutePath(value) ? value : home_folder() + QLatin1String(rule.fallback);
    return QDir::cleanPath(folder);
}

QString folder_key(const QString& absolutePath)
{
    QString key;
    for (const char c : QFile::encodeName(QDir::cleanPath(absolutePath)).mid(1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/')
            key += u'-';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_')
            key += QLatin1Char(c);
        else
            key += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return key.isEmpty() ? QStringLiteral("-") : key;
}

QString machine_key()
{
    // Qt reads /etc/machine-id, then D-Bus's copy.
    return machine_key_for(QSysInfo::machineUniqueId());
}

QString machine_key_for(const QByteArray& systemId)
{
    // An image's empty or "uninitialized" id, or all zeros, names no machine.
    const QString id = QString::fromLatin1(systemId.trimmed());
    if (plain_id(id) && id != QString(32, u'0'))
        return id;
    const QString own = users_machine_id();
    return own.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("user-") + own;
}

void make_private_folders(const QString& folder)
{
    QString current;
    for (const QString& part : QDir::cleanPath(folder).split(u'/')) {
        current += part + u'/';
        if (!part.isEmpty() && !QFileInfo::exists(current))
            ::mkdir(QFile::encodeName(current).constData(), 0700);
    }
    ::chmod(QFile::encodeName(QDir::cleanPath(folder)).constData(), 0700);
}
