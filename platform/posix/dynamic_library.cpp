/*
 * Holds at most one dlopen handle: load() releases the previous one first, symbol() searches the
 * current one, and the destructor releases it.
 */
#include "platform/dynamic_library.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

DynamicLibrary::~DynamicLibrary()
{
    unload();
}

int DynamicLibrary::load(const QString& path)
{
    unload();
    m_error.clear();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols out of lookups by libraries loaded later.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle)
        return 0;
    m_error = QString::fromLocal8Bit(::dlerror());
    // dlopen reports a missing dependency with ENOENT's text, as Windows reports it with 126 too.
    const bool missing = (path.contains(QLatin1Char('/')) && !QFileInfo::exists(path))
                         || m_error.contains(QLatin1String("No such file or directory"));
    return missing ? kModuleNotFound : kBadImage;
}

void* DynamicLibrary::symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

void DynamicLibrary::unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}
