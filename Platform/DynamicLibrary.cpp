/*
 * Wraps one dlopen handle: Load fills it, Resolve looks symbols up in it and Unload closes it.
 * After a failed Load the handle is null, and Resolve answers null without calling dlsym.
 */
#include "DynamicLibrary.h"

#include <QFile>
#include <dlfcn.h>

DynamicLibrary &DynamicLibrary::operator=(DynamicLibrary &&other) noexcept
{
    m_handle = other.m_handle;
    other.m_handle = nullptr;
    return *this;
}

bool DynamicLibrary::Load(const QString &path)
{
    m_handle = nullptr;
    m_error.clear();
    // dlopen on a name without '/' would search the system paths; we only load by full path.
    if (!path.contains(u'/')) {
        m_error = QStringLiteral("not a path: %1").arg(path);
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *error = dlerror();
        m_error = error ? QString::fromLocal8Bit(error) : QString();
    }
    return m_handle != nullptr;
}

void *DynamicLibrary::Resolve(const char *symbol) const
{
    return m_handle ? dlsym(m_handle, symbol) : nullptr;
}

void DynamicLibrary::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}
