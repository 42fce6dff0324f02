/*
 * Starts a help viewer, reads a flag from a registry-like INI file and tells whether a 32-bit
 * process runs on a 64-bit kernel. The functions keep no state; the flag's file is opened and
 * scanned afresh on each call.
 */
#include "platform/desktop_services.h"
#include "platform/processes.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <sys/utsname.h>

bool open_help_file(const QString& chmPath)
{
    // The first viewer found decides the result: if starting it fails, the later ones are not
    // tried.
    for (const char* viewer : {"xchm", "kchmviewer", "uchmviewer", "chmsee"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(viewer));
        if (!program.isEmpty())
            return start_detached(program, {chmPath});
    }
    return false;
}

namespace {

QString host_registry_path()
{
    const QString configured = qEnvironmentVariable("QUILLON_HOST_REGISTRY");
    return configured.isEmpty() ? QStringLiteral("/etc/xdg/quillon/host-registry.ini") : configured;
}

QString host_key(bool view64)
{
    return view64 ? QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\vxhostprj\\vxhostprj")
                  : QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\vxhostprj\\vxhostprj");
}

// Trims outside and inside the quotes, so " 1 " with its quotes becomes 1; the size check keeps a
// lone quote from counting as a pair.
QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

} // namespace

QString read_host_install_flag(const QString& valueName, bool view64)
{
    QFile file(host_registry_path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString section = host_key(view64);
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them; a line that starts
        // with one has no name and is skipped. The first matching line wins.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inSection && equals > 0
            && unquoted(line.left(equals)).compare(valueName, Qt::CaseInsensitive) == 0)
            return unquoted(line.mid(equals + 1));
    }
    return {};
}

bool running_32bit_on_64bit()
{
    if constexpr (sizeof(void*) != 4) {
        return false;
    } else {
        utsname system{};
        if (::uname(&system) != 0)
            return false;
        const QByteArray machine(system.machine);
        // Names such as x86_64 and aarch64 contain 64; s390x is 64-bit without saying so.
        return machine.contains("64") || machine == "s390x";
    }
}
