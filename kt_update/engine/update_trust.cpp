#include "kt_update/engine/update_trust.h"

#include "common/ini_file.h"

namespace {

// Read from the folder's own file only: a user's settings layer must not lower the folder's trust.
bool owner_opted_out(const QString& programFolder)
{
    return IniFile(programFolder + QStringLiteral("/set.ini"))
               .readString(QStringLiteral("SetInfo"), QStringLiteral("UnsignedUpdates"))
               .trimmed()
        == u"1";
}

} // namespace

UpdateTrust update_trust(const QString& programFolder, bool managed)
{
    UpdateTrust trust;
    trust.keys = load_update_keys(programFolder);
    if (trust.keys.present)
        return trust;
    const QString keysFile = QLatin1String(kUpdateKeysFile);
    if (managed) {
        // The package system installs as root: the line in set.ini counts for nothing here.
        trust.refusal = ReleaseRefusal { FailedCheck::Key,
            QStringLiteral("软件包安装的程序缺少公钥列表 %1，不接受任何升级").arg(keysFile) };
    } else if (owner_opted_out(programFolder)) {
        trust.signedOnly = false;
    } else {
        trust.refusal = ReleaseRefusal { FailedCheck::Key,
            QStringLiteral("程序目录中没有公钥列表 %1，不接受任何升级").arg(keysFile) };
    }
    return trust;
}

QString unsigned_updates_line()
{
    return QStringLiteral("程序目录的 set.ini 设置了 UnsignedUpdates=1 且没有公钥列表 %1：升级文件不校验签名，只校验MD5")
        .arg(QLatin1String(kUpdateKeysFile));
}
