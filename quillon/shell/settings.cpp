/*
 * Appends the file name directly, so program_folder() must end in a separator.
 */
#include "quillon/shell/settings.h"

#include "common/program_folder.h"

namespace settings {

QString path()
{
    return program_folder() + QStringLiteral("iniSys.ini");
}

} // namespace settings
