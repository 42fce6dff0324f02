#pragma once
// A sanitizer's options without log_path. A program that starts under umockdev's preload with
// the AddressSanitizer runtime first crashes while the runtime makes log_path's folders: the
// preload's mkdir cannot find the real one yet. Such a program reports to stderr instead.
#include <string>

inline std::string without_log_path(const std::string& options)
{
    std::string kept;
    for (size_t start = 0; start <= options.size();) {
        size_t end = options.find(':', start);
        if (end == std::string::npos)
            end = options.size();
        const std::string option = options.substr(start, end - start);
        if (!option.empty() && option.rfind("log_path=", 0) != 0)
            kept += (kept.empty() ? "" : ":") + option;
        start = end + 1;
    }
    return kept;
}
