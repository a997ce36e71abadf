#pragma once
/// \brief Where the idle lock learns how long the user has left the computer alone.
///
/// Times are milliseconds of a 32-bit tick counter that wraps after about 49.7 days; the
/// idle time is their unsigned difference, which stays right across the wrap.
#include <QObject>
#include <functional>
#include <memory>

class IIdleTimeSource
{
public:
    virtual ~IIdleTimeSource() = default;
    /// The tick counter now.
    virtual quint32 TickCount() = 0;
    /// The tick counter at the last keyboard or mouse input.
    virtual quint32 LastInputTick() = 0;
};

/// Whole idle seconds: (now − last input) / 1000 in unsigned 32-bit arithmetic.
inline quint32 IdleSeconds(quint32 tickNow, quint32 lastInputTick)
{
    return (tickNow - lastInputTick) / 1000u;
}

/// Milliseconds of the monotonic clock, cut to 32 bits.
quint32 MonotonicTickCount();

/// The application's own last keyboard, mouse, wheel, touch or tablet input, seen through an
/// event filter on the application object. Used where the desktop cannot tell (Wayland,
/// offscreen): input to other programs then does not count.
class ApplicationInputIdleSource final : public QObject, public IIdleTimeSource
{
    Q_OBJECT
public:
    using TickClock = std::function<quint32()>;
    /// Installs itself on the running application; counts from the moment it is made.
    explicit ApplicationInputIdleSource(TickClock clock = MonotonicTickCount);
    ~ApplicationInputIdleSource() override;

    quint32 TickCount() override { return m_clock(); }
    quint32 LastInputTick() override { return m_lastInput; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TickClock m_clock;
    quint32 m_lastInput;
};

/// The desktop-wide source when the X server offers the screen-saver extension, otherwise
/// the application's own input.
std::unique_ptr<IIdleTimeSource> CreateIdleTimeSource();
