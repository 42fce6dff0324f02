/*
 * Answers a query by parsing it, loading the profile and checking the password against a stored
 * count of failures. The steps run in a fixed order and the first that fails decides the reply
 * code. The count is kept in the state file rather than in memory, and one lock covers the whole
 * query.
 */
#include "devices/devqry/simulated_device.h"

#include "common/ini_file.h"
#include "devices/devqry/device_profile.h"
#include "devices/devqry/device_reply.h"
#include "devices/devqry/device_request.h"

#include <mutex>

namespace {

const QString kStateSection = QStringLiteral("State");
const QString kWrongPasswordsKey = QStringLiteral("WrongPasswords");

DeviceReply reply(const QString& code, const QString& message)
{
    return DeviceReply { code, message, {} };
}

DeviceReply check_password(const DeviceProfile& profile, const DeviceRequest& request, IniFile& state)
{
    const int wrong = state.readInteger(kStateSection, kWrongPasswordsKey, 0);
    const bool locks = profile.lockAfter > 0;
    // Tested before the password, so a locked device refuses even the right one and the count
    // stops growing.
    if (locks && wrong >= profile.lockAfter)
        return reply(device_codes::kLocked, QStringLiteral("税控设备已锁死，请联系主管税务机关解锁"));
    if (request.password != profile.password) {
        state.writeInteger(kStateSection, kWrongPasswordsKey, wrong + 1);
        // The attempt that reaches the limit is itself answered as locked: with lockAfter 5 and
        // four earlier failures, wrong + 1 is 5.
        if (locks && wrong + 1 >= profile.lockAfter)
            return reply(device_codes::kLocked, QStringLiteral("税控设备口令多次错误，设备已锁死"));
        return reply(device_codes::kWrongPassword, QStringLiteral("税控设备口令错误"));
    }
    // Success clears the count, so only failures in a row add up; a count already at zero is not
    // written again.
    if (wrong != 0)
        state.writeInteger(kStateSection, kWrongPasswordsKey, 0);
    return DeviceReply { device_codes::kSuccess, QStringLiteral("成功"), profile.fields };
}

DeviceReply answer(const QString& text, const QString& profilePath, const QString& statePath)
{
    const std::optional<DeviceRequest> request = parse_device_request(text);
    if (!request)
        return reply(device_codes::kBadRequest, QStringLiteral("请求报文格式错误"));
    if (request->businessId != QLatin1String("SKPXXCX"))
        return reply(device_codes::kUnknownBusiness, QStringLiteral("不支持的业务类型"));
    const DeviceProfile profile = DeviceProfile::load(profilePath);
    if (!profile.present)
        return reply(device_codes::kNoDevice, QStringLiteral("未检测到税控设备"));
    // A simulated fault ends the query before the password check, so it leaves the count
    // untouched.
    if (!profile.faultCode.isEmpty())
        return reply(profile.faultCode, profile.faultMessage);
    IniFile state(statePath);
    return check_password(profile, *request, state);
}

} // namespace

QString answer_device_query(const QString& request, const QString& profilePath, const QString& statePath)
{
    // One query at a time, so the wrong-password count is never lost between two callers.
    static std::mutex device;
    const std::lock_guard<std::mutex> lock(device);
    try {
        // toXml runs inside the try as well, so a standard exception from either step becomes a
        // reply instead of crossing the C entry point.
        return answer(request, profilePath, statePath).toXml();
    } catch (const std::exception& error) {
        return reply(device_codes::kInternalError, QString::fromUtf8(error.what())).toXml();
    }
}
