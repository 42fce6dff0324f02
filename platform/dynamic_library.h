#pragma once
// Loading a library by file name and looking up its entry points.
#include <QString>

class DynamicLibrary {
public:
    // The Windows loader's codes, so callers report the same numbers on every system.
    static constexpr int kModuleNotFound = 126;
    static constexpr int kBadImage = 193;

    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // 0 on success; kModuleNotFound when the file, or a library it needs, does not exist;
    // kBadImage otherwise (errorText() then holds the loader's own message).
    // A loaded library is unloaded first.
    int load(const QString& path);
    void* symbol(const char* name) const;
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    const QString& errorText() const { return m_error; }

private:
    void* m_handle = nullptr;
    QString m_error;
};
