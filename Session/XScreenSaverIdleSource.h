#pragma once
/// \brief Desktop-wide idle time from the X server's screen-saver extension.
#include <memory>

#include "IdleTimeSource.h"

class XScreenSaverIdleSource final : public IIdleTimeSource
{
public:
    /// Null when no X display can be opened or it lacks the extension.
    static std::unique_ptr<XScreenSaverIdleSource> Create();
    ~XScreenSaverIdleSource() override;

    quint32 TickCount() override;
    /// Now minus the server's idle time; now itself when the server cannot be asked.
    quint32 LastInputTick() override;

private:
    struct Connection;
    explicit XScreenSaverIdleSource(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> m_connection;
};
