/*
 * Offers one gun to the host through three C calls and sends each to the serial or the keyboard
 * reader. Scanner_Open reads the settings anew and picks the reader by the device name;
 * Scanner_Read follows that choice until the next open. One mutex covers all three calls, so a
 * close from another thread waits until a running read has returned.
 */
#include "devices/Scanner_Access/scanner_access.h"

#include "common/ini_file.h"
#include "devices/Scanner_Access/input_gun_locator.h"
#include "devices/Scanner_Access/keyboard_gun_reader.h"
#include "devices/Scanner_Access/serial_line_reader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace {

constexpr int kInfoSize = 1000;
constexpr int kLongestEndGapMs = 10000;

std::mutex gunLock;
SerialLineReader serialGun;
KeyboardGunReader keyboardGun;
bool keyboardMode = false; // the named device is an input device

// Scanner_Access.ini beside this library, section [Scanner].
KeyboardGunSettings read_settings()
{
    // The address of a function in this library leads to the library's own file, whatever the
    // host's working directory is.
    Dl_info info{};
    QString folder;
    if (::dladdr(reinterpret_cast<void*>(&Scanner_Open), &info) && info.dli_fname)
        folder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    const IniFile ini(folder + QStringLiteral("/Scanner_Access.ini"));
    const QString section = QStringLiteral("Scanner");
    KeyboardGunSettings settings;
    settings.name = QFile::encodeName(ini.readString(section, QStringLiteral("Device"), QStringLiteral("/dev/ttyACM0")))
                        .toStdString();
    settings.layout = ini.readString(section, QStringLiteral("Layout"), QStringLiteral("us")).toStdString();
    settings.gsKey = ini.readString(section, QStringLiteral("GsKey"), QString()).toStdString();
    // Kept within 1 to 10000 ms: 0 becomes 1 and 60000 becomes 10000.
    settings.endGapMs = std::clamp(ini.readInteger(section, QStringLiteral("EndGapMs"), 50), 1, kLongestEndGapMs);
    return settings;
}

} // namespace

int Scanner_Open(char* info)
{
    std::lock_guard<std::mutex> locker(gunLock);
    // Both are closed, since the settings may now name the other kind of gun than at the last
    // open.
    serialGun.close();
    keyboardGun.close();
    const KeyboardGunSettings settings = read_settings();
    int error = 0;
    std::string path;
    // Set even if the open below fails; reads then go to a reader that holds nothing and return 0
    // after their wait.
    keyboardMode = names_input_device(settings.name);
    if (keyboardMode) {
        error = keyboardGun.open(settings);
        path = keyboardGun.path();
    } else {
        error = serialGun.open(settings.name);
        path = serialGun.path();
    }
    // The host may pass null when it wants no description; on failure the text names the device
    // and the system's error message.
    if (info) {
        if (error == 0)
            std::snprintf(info, kInfoSize, "Scanner_Access %s", path.c_str());
        else
            std::snprintf(info, kInfoSize, "%s: %s", path.c_str(), std::strerror(error));
    }
    return error;
}

int Scanner_Read(char* buffer, int size, int waitMs)
{
    std::lock_guard<std::mutex> locker(gunLock);
    if (keyboardMode)
        return keyboardGun.readScan(buffer, size, waitMs);
    return serialGun.readLine(buffer, size, waitMs);
}

int Scanner_Close(void)
{
    std::lock_guard<std::mutex> locker(gunLock);
    serialGun.close();
    keyboardGun.close();
    return 0;
}
