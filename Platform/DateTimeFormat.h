#pragma once
/// \brief The process-wide date and time texts: "yyyy-mm-dd" and "hh:mm:ss", whatever the locale.
#include <QDateTime>
#include <QString>
#include <optional>

namespace DateTimeFormat {

QString FormatDate(const QDate &date);              ///< "2026-12-16"
QString FormatTime(const QTime &time);              ///< "09:05:00"
QString FormatDateTime(const QDateTime &moment);    ///< "2026-12-16 09:05:00"

/// Reads a date with an optional time ("2026-12-16", "2026-12-16 09:05", "2026-12-16 09:05:00").
/// Month, day and hour may have one digit. Nothing when the text is no such date.
std::optional<QDateTime> ParseDateTime(const QString &text);

} // namespace DateTimeFormat
