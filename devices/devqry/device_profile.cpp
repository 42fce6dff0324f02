/*
 * Loads the device profile from an ini file, with device behaviour in one section and the
 * enterprise fields in another.
 */
#include "devices/devqry/device_profile.h"

#include "common/ini_file.h"

namespace {
const char* const kFieldNames[] = { "skpbh", "nsrsbh", "nsrmc", "swjgdm", "swjgmc", "fplxdm", "dqsz", "bbh",
    "kpjh", "qysj", "qylx", "blxx" };
} // namespace

DeviceProfile DeviceProfile::load(const QString& path)
{
    const IniFile ini(path);
    const QString device = QStringLiteral("Device");
    const QString enterprise = QStringLiteral("Enterprise");
    DeviceProfile profile;
    // The profile's initial value is passed as the default, so a missing key leaves it as it was.
    profile.present = ini.readBool(device, QStringLiteral("Present"), profile.present);
    profile.password = ini.readString(device, QStringLiteral("Password"), profile.password);
    profile.lockAfter = ini.readInteger(device, QStringLiteral("LockAfter"), profile.lockAfter);
    profile.faultCode = ini.readString(device, QStringLiteral("FaultCode"));
    profile.faultMessage = ini.readString(device, QStringLiteral("FaultMessage"));
    for (const char* name : kFieldNames) {
        const QString key = QLatin1String(name);
        // Fields keep the order of kFieldNames, and each name serves both as ini key and as field
        // key.
        profile.fields.append({ key, ini.readString(enterprise, key) });
    }
    return profile;
}
