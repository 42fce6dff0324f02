/*
 * Loads the updater's settings into one object. The constructor works out the folders from the
 * program's location, and readini then fills the rest from the file named by INI_FileName, which
 * must be set before the call. Softup_type decides whether the saved update is read too, and
 * Isinit records that choice for the other users of the object.
 */
#include "kt_update/shell/tpubinfo.h"

#include "common/fields.h"
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "platform/desktop_services.h"

#include <QDir>
#include <QFile>

namespace {
// Repeated separators go as well: "/opt/app//" becomes "/opt/app". Only the forward slash is
// looked for, so native separators must be converted first.
QString without_trailing_separator(QString folder)
{
    // a root keeps its separator
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}
} // namespace

tpubinfo::tpubinfo()
{
    // Must come first, since the download folder and Shell_Path are both derived from vcurr_path.
    vcurr_path = without_trailing_separator(QDir::fromNativeSeparators(program_folder()));
    vdown_path = writable_location(vcurr_path + QStringLiteral("/tmp_up"));
    Shell_Path = parent_folder(vcurr_path);
    is_win64 = detect_win64();
}

bool tpubinfo::readini()
{
    try {
        // Set before the file is opened, so the marker also replaces an earlier hash when the read
        // fails. parse_reply later overwrites it with the hash from the server.
        DOWN_SJ_FILEMD5 = "INIT";
        // IniFile reads a missing or unreadable file as empty; an unreadable one is an error here.
        QFile probe(INI_FileName);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
        probe.close();
        const IniFile ini(INI_FileName);
        const QString setInfo = QStringLiteral("SetInfo");
        ServerIp = ini.readString(setInfo, QStringLiteral("ServerIp"));
        Softid = ini.readString(setInfo, QStringLiteral("SoftId"), QStringLiteral("*"));
        Softup_type = ini.readInteger(setInfo, QStringLiteral("Softup"), 0);

        const QString proxy = QStringLiteral("Proxy");
        UseProxy = ini.readInteger(proxy, QStringLiteral("UseProxy"), 0);
        ProxyIP = ini.readString(proxy, QStringLiteral("ProxyIP"));
        ProxyPort = ini.readString(proxy, QStringLiteral("ProxyPort"));
        ProxyUser = ini.readString(proxy, QStringLiteral("ProxyUser"));
        ProxyPwd = ini.readSecret(proxy, QStringLiteral("ProxyPwd"));

        // Type 8 takes nothing from [Update]: those members keep their earlier values, and Isinit
        // 0 says that no update is loaded.
        if (Softup_type == 8) {
            Isinit = 0;
        } else {
            const QString update = QStringLiteral("Update");
            auto text = [&](const char* key) { return ini.readString(update, QString::fromLatin1(key)); };
            UP_softno = text("UP_softno");
            UP_softid = text("UP_softid");
            UP_softver = text("UP_softver");
            UP_taxno = text("UP_taxno");
            UP_osver = text("UP_osver");
            UP_iever = text("UP_iever");
            UP_memsize = text("UP_memsize");
            UP_hdsize = text("UP_hdsize");
            // The key is spelled without the L that the member name has.
            DOWN_SJ_Linfo = text("DOWN_SJ_info");
            DOWN_SJ_zt = ini.readInteger(update, QStringLiteral("DOWN_SJ_zt"), 0);
            DOWN_SJ_qzsj = ini.readInteger(update, QStringLiteral("DOWN_SJ_qzsj"), 0);
            DOWN_SJ_gxbb = text("DOWN_SJ_gxbb");
            DOWN_SJ_gxms = text("DOWN_SJ_gxms");
            DOWN_SJ_xy = text("DOWN_SJ_xy");
            DOWN_SJ_xzdz = text("DOWN_SJ_xzdz");
            DOWN_SJ_dk = text("DOWN_SJ_dk");
            // Set after the [Update] members are filled, so that the flag does not announce values
            // still being read.
            Isinit = 1;
        }

        // Keys count from 1 and the arrays from 0: Process_3=Editor,edit.exe puts "Editor" and
        // "edit.exe" at index 2. A missing key leaves both entries empty.
        for (int n = 1; n <= 8; ++n) {
            const QString value =
                ini.readString(QStringLiteral("Monitor"), QStringLiteral("Process_%1").arg(n)).trimmed();
            Process_name[n - 1] = nth_field(1, value, QLatin1Char(','));
            Process_exename[n - 1] = nth_field(2, value, QLatin1Char(','));
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool detect_win64()
{
    return running_32bit_on_64bit();
}
