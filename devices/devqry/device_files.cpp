#include "devices/devqry/device_files.h"

#include "devices/devqry/devqry.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace device_files {

QString folder()
{
    // The library's own file, wherever the program folder was copied to.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&devqry_Query), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/';
}

} // namespace device_files
