#include "devices/Scanner_Access/daily_log_hook.h"

#include "common/gbk.h"

#include <dlfcn.h>

void write_daily_log(const QString& line)
{
    using LogFn = void (*)(const char*);
    // Looked up at each line: the library must not outlive a host that was unloaded.
    const auto log = reinterpret_cast<LogFn>(::dlsym(RTLD_DEFAULT, "Scanner_Access_Log"));
    if (log)
        log(to_gbk(line).constData());
}
