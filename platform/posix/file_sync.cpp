/*
 * Empties Qt's own buffer first, since fdatasync covers only what the kernel holds.
 */
#include "platform/file_sync.h"

#include <unistd.h>

bool sync_to_disk(QFileDevice& file)
{
    return file.isOpen() && file.flush() && ::fdatasync(file.handle()) == 0;
}
