#include "devices/Scanner_Access/scanner_access.h"

#include "common/ini_file.h"
#include "devices/Scanner_Access/serial_line_reader.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace {

constexpr int kInfoSize = 1000;

std::mutex gunLock;
SerialLineReader& gun()
{
    static SerialLineReader reader;
    return reader;
}

// Scanner_Access.ini beside this library, [Scanner] Device.
std::string device_path()
{
    Dl_info info{};
    QString folder;
    if (::dladdr(reinterpret_cast<void*>(&Scanner_Open), &info) && info.dli_fname)
        folder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    const IniFile ini(folder + QStringLiteral("/Scanner_Access.ini"));
    const QString device = ini.readString(QStringLiteral("Scanner"), QStringLiteral("Device"),
                                          QStringLiteral("/dev/ttyACM0"));
    return QFile::encodeName(device).toStdString();
}

} // namespace

int Scanner_Open(char* info)
{
    std::lock_guard<std::mutex> locker(gunLock);
    const int error = gun().open(device_path());
    if (info) {
        if (error == 0)
            std::snprintf(info, kInfoSize, "Scanner_Access %s", gun().path().c_str());
        else
            std::snprintf(info, kInfoSize, "%s: %s", gun().path().c_str(), std::strerror(error));
    }
    return error;
}

int Scanner_Read(char* buffer, int size, int waitMs)
{
    std::lock_guard<std::mutex> locker(gunLock);
    return gun().readLine(buffer, size, waitMs);
}

int Scanner_Close(void)
{
    std::lock_guard<std::mutex> locker(gunLock);
    gun().close();
    return 0;
}
