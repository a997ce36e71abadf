/*
 * Derives the tick of the last user input from the idle time the X server reports. Create either
 * returns a source with an open display, the extension present and a result buffer allocated, or
 * null, so the other methods use the connection unchecked.
 */
#include "XScreenSaverIdleSource.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

// An own connection to the display, so nothing here depends on how Qt talks to the server.
struct XScreenSaverIdleSource::Connection
{
    // Also cleans up after a Create that stopped halfway, hence the null checks.
    ~Connection()
    {
        if (info)
            XFree(info);
        if (display)
            XCloseDisplay(display);
    }

    Display *display = nullptr;
    XScreenSaverInfo *info = nullptr;
};

std::unique_ptr<XScreenSaverIdleSource> XScreenSaverIdleSource::Create()
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(connection->display, &eventBase, &errorBase))
        return nullptr;
    connection->info = XScreenSaverAllocInfo();
    if (!connection->info)
        return nullptr;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<XScreenSaverIdleSource>(new XScreenSaverIdleSource(std::move(connection)));
}

XScreenSaverIdleSource::XScreenSaverIdleSource(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

XScreenSaverIdleSource::~XScreenSaverIdleSource() = default;

quint32 XScreenSaverIdleSource::TickCount()
{
    return MonotonicTickCount();
}

quint32 XScreenSaverIdleSource::LastInputTick()
{
    const quint32 now = TickCount();
    Display *display = m_connection->display;
    // Answering with the current tick makes a failed query look like fresh input, so it adds no
    // idle time.
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), m_connection->info))
        return now;
    // Unsigned arithmetic may wrap: at tick 100 with 300 idle the result is 4294967096, and 100
    // minus that is again 300.
    return now - static_cast<quint32>(m_connection->info->idle);
}
