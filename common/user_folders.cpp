/*
 * Derives the user's base folders from the environment, and folder names from paths and machine
 * identities. An absolute XDG variable wins over the default below the home folder, and the
 * machine's name falls back to its host name, escaped by the same routine as paths. Only strings
 * are computed; no folder is created here.
 */
#include "common/user_folders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <pwd.h>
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

} // namespace

QString user_folder(UserFolder kind)
{
    struct Rule {
        const char* variable;
        const char* fallback;
    };
    // Indexed by UserFolder, so the rows must keep the order of its enumerators.
    static const Rule rules[] = {
        { "XDG_CONFIG_HOME", "/.config" },
        { "XDG_STATE_HOME", "/.local/state" },
        { "XDG_CACHE_HOME", "/.cache" },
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
    // The leading slash is dropped, which leaves nothing for the root, named "-" below. A hyphen
    // in the path is escaped, so '-' inside a key stands only for a slash: "/opt/my-app" gives
    // "opt-my%2Dapp".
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
    // Qt reads /etc/machine-id, then D-Bus's copy; a machine without either is named by its host.
    const QString id = QString::fromLatin1(QSysInfo::machineUniqueId());
    static const QRegularExpression plain(QStringLiteral("^[0-9a-f]{32}$"));
    // The slash is put in front because folder_key() drops the first byte: host "pc-1" gives
    // "host-pc%2D1".
    return plain.match(id).hasMatch()
        ? id
        : QStringLiteral("host-") + folder_key(u'/' + QSysInfo::machineHostName());
}
