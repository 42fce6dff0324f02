/*
 * Starts the updater in a fixed order: program file, flag, process. If no program file can be
 * found or copied, the call returns silently and writes no flag.
 */
#include "quillon/shell/updater_launch.h"

#include "common/ini_file.h"
#include "common/program_folder.h"
#include "platform/processes.h"

#include <QFile>
#include <QFileInfo>

namespace {
#ifdef Q_OS_WIN
const QString kUpdaterFile = QStringLiteral("MX_Update.exe");
#else
const QString kUpdaterFile = QStringLiteral("MX_Update");
#endif
} // namespace

void StartUpdater(bool selfOpen)
{
    const QString folder = program_folder();
    const QString updater = folder + kUpdaterFile;
    const QString waiting = folder + QStringLiteral("UpdateTmp/") + kUpdaterFile;
    // An updater already in place is kept, even when UpdateTmp holds another.
    if (!QFileInfo::exists(updater) && QFileInfo::exists(waiting))
        QFile::copy(waiting, updater); // a failed copy only means there is nothing to start
    if (!QFileInfo::exists(updater))
        return;
    IniFile(folder + QStringLiteral("MX_Update_Temp.ini"))
        .writeBool(QStringLiteral("SetInfo"), QStringLiteral("IsSelfOpen"), selfOpen);
    start_detached(updater);
}
