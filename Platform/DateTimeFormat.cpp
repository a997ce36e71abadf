/*
 * Writes dates and times as zero-padded text of fixed width and reads such text back. The moment's
 * text is the date, one space and the time, a shape the parser accepts for four-digit years.
 * Parsing checks the shape first, then the calendar, then the clock.
 */
#include "DateTimeFormat.h"

#include <QRegularExpression>

namespace DateTimeFormat {

QString FormatDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString FormatTime(const QTime &time)
{
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString FormatDateTime(const QDateTime &moment)
{
    return FormatDate(moment.date()) + u' ' + FormatTime(moment.time());
}

std::optional<QDateTime> ParseDateTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only: 2026-2-30 matches it and is turned away here, because
    // February has no such day.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0, 0);
    if (m.hasCaptured(4)) {
        // Hour and minute are captured together, so only the seconds can be absent: 9:05 gives
        // 09:05:00.
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(date, time);
}

} // namespace DateTimeFormat
