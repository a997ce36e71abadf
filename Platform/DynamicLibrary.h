#pragma once
/// \brief A handle of a dynamically loaded library (dlopen by exact path).
///
/// Libraries of the shell are never unloaded: destroying the handle leaves the library in
/// memory. Unload() is the one explicit way out (the upgrade client after a false answer).
#include <QString>

class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const QString &path) { Load(path); }
    ~DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary &&other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    DynamicLibrary &operator=(DynamicLibrary &&other) noexcept;
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    bool Load(const QString &path);   ///< false when the file is missing or not a loadable library
    bool IsLoaded() const { return m_handle != nullptr; }
    void *Handle() const { return m_handle; }
    QString ErrorString() const { return m_error; }

    /// The address of an exported "C" symbol, or null.
    void *Resolve(const char *symbol) const;
    template <typename Fn>
    Fn ResolveAs(const char *symbol) const { return reinterpret_cast<Fn>(Resolve(symbol)); }

    void Unload();

private:
    void *m_handle = nullptr;
    QString m_error;
};
