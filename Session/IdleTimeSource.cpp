/*
 * Supplies the two ticks that idle time is computed from: an X server source when one can be
 * created on xcb, otherwise a filter that stamps the input events reaching the application. In the
 * fallback both ticks come from the same m_clock, so their difference is meaningful.
 */
#include "IdleTimeSource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <chrono>

#ifdef VARNHOLT_HAVE_XSCRNSAVER
#include "XScreenSaverIdleSource.h"
#endif

quint32 MonotonicTickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the count modulo 2^32: a last input at 4294967000 and a present tick of 704
    // still differ by 1000 ms.
    return static_cast<quint32>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// m_clock must stay declared before m_lastInput, whose first value is read through it.
ApplicationInputIdleSource::ApplicationInputIdleSource(TickClock clock)
    : m_clock(std::move(clock)), m_lastInput(m_clock())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ApplicationInputIdleSource::~ApplicationInputIdleSource() = default;   // QObject removes the filter

bool ApplicationInputIdleSource::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        m_lastInput = m_clock();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::unique_ptr<IIdleTimeSource> CreateIdleTimeSource()
{
#ifdef VARNHOLT_HAVE_XSCRNSAVER
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto x11 = XScreenSaverIdleSource::Create())
            return x11;
    }
#endif
    return std::make_unique<ApplicationInputIdleSource>();
}
