#pragma once
// The library's daily-log lines, as Quillon would write them; the test program exports
// Scanner_Access_Log for the library to find (include this in one file of a program).
#include "common/gbk.h"

#include <QStringList>

#include <mutex>

namespace library_log {

inline std::mutex lock;
inline QStringList lines;

inline QStringList logged()
{
    std::lock_guard<std::mutex> locker(lock);
    return lines;
}

inline void clear()
{
    std::lock_guard<std::mutex> locker(lock);
    lines.clear();
}

} // namespace library_log

extern "C" __attribute__((visibility("default"))) void Scanner_Access_Log(const char* gbkLine)
{
    std::lock_guard<std::mutex> locker(library_log::lock);
    library_log::lines.append(from_gbk(QByteArray(gbkLine)));
}
