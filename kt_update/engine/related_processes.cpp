/*
 * Looks configured program names up in the list of running processes and counts the slots whose
 * program runs.
 */
#include "kt_update/engine/related_processes.h"

#include "kt_update/engine/ascii_text.h"
#include "platform/processes.h"

int process_exists(const QString& name)
{
    // Both sides are upper-cased, so "Tool.exe" matches "TOOL.EXE".
    const QString wanted = ascii_upper(name);
    try {
        for (const ProcessEntry& entry : list_processes()) {
            if ((!entry.exeBaseName.isEmpty() && ascii_upper(entry.exeBaseName) == wanted)
                || (!entry.exePath.isEmpty() && ascii_upper(entry.exePath) == wanted))
                return 1;
        }
    } catch (...) {
        // A process list that cannot be walked counts the name as not running.
    }
    return 0;
}

int count_running(const RelatedNames& names, const std::function<void()>& pauseAfterSlot)
{
    int count = 0;
    for (const QString& slot : names) {
        const QString name = slot.trimmed();
        // The process list is taken anew for each slot, so programs may start or end between
        // pauses. A name in two slots counts twice.
        if (!name.isEmpty() && process_exists(name) == 1)
            ++count;
        pauseAfterSlot();
    }
    return count;
}
