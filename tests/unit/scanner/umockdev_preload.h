#pragma once
// Runs the test program under umockdev's preload library, which must be in place before the
// program starts: the program starts itself again with it. In the sanitizer build
// ($SANITIZER_RUNTIME set) the AddressSanitizer runtime must come first in the list, or the
// testbed's first GObject deadlocks in glibc's gettext lock; the restarted test reports to
// stderr, and its exit status fails the test.
#include "tests/support/sanitizer_options.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace umockdev_preload {

inline bool active()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::string(preload).find("libumockdev-preload") != std::string::npos;
}

inline void restart_under_preload()
{
    if (active())
        return;
    const char* runtime = std::getenv("SANITIZER_RUNTIME");
    const std::string first = runtime && *runtime ? std::string(runtime) + ":" : std::string();
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        ::setenv("ASAN_OPTIONS", without_log_path(options).c_str(), 1);
    ::setenv("LD_PRELOAD", (first + "libumockdev-preload.so.0").c_str(), 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        words.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
}

// Before main, so that no test runs without the preload.
inline const bool restarted = (restart_under_preload(), true);

} // namespace umockdev_preload
