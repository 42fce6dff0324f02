#pragma once
// Loading a library by file name and looking up its entry points.
#include <QString>

class DynamicLibrary {
public:
    static constexpr int kModuleNotFound = 126;

    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // 0 on success, kModuleNotFound when the file does not exist, another code otherwise
    // (errorText() then holds the loader's own message).
    int load(const QString& path);
    void* symbol(const char* name) const;
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    const QString& errorText() const { return m_error; }

private:
    void* m_handle = nullptr;
    QString m_error;
};
