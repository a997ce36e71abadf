/*
 * Turns raw cell content of a worksheet into display text and answers two questions about it:
 * whether a number format means a date, and which column a reference names. The functions share no
 * state and can be called in any order. IsDateFormat settles whether a numeric cell is a serial
 * for ExcelDateText or a plain number for ShortestNumberText. Input that cannot be converted gives
 * an empty string, or 0 for a column, instead of an exception, so callers have to test for that.
 */
#include "XlsxValues.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

QString ShortestNumberText(double value)
{
    // -0 compares equal to 0 and so loses its sign here; infinities and NaN give an empty string.
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString();
    char buffer[64];
    // Without a precision to_chars writes the fewest digits that read back as the same double; the
    // scientific form keeps digits and exponent apart, so the point can be placed below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, std::size_t(result.ptr - buffer));   // "-d.ddde±xx"
    QString out;
    if (text.front() == '-') {
        out += u'-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    int exponent = 0;
    // from_chars accepts a minus but no leading plus, so a '+' has to be stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    QString digits = QString::fromLatin1(text.data(), qsizetype(e));
    digits.remove(u'.');
    if (exponent >= 21 || exponent < -6) {
        out += digits.at(0);
        if (digits.size() > 1)
            out += u'.' + digits.mid(1);
        return out + u'e' + (exponent < 0 ? u'-' : u'+') + QString::number(std::abs(exponent));
    }
    // 1234.5 arrives as digits 12345 with exponent 3, so point is 4 and the text 1234.5. 0.05 has
    // exponent -2, point -1, and gets one zero after "0."; 1200 has digits 12, point 4, and is
    // padded with two zeros.
    const int point = exponent + 1;   // digits before the decimal point
    if (point <= 0)
        return out + QStringLiteral("0.") + QString(-point, u'0') + digits;
    if (point >= digits.size())
        return out + digits + QString(point - digits.size(), u'0');
    return out + digits.left(point) + u'.' + digits.mid(point);
}

QString ExcelDateText(double serial, bool date1904)
{
    if (!(serial >= 0) || serial >= 2958466.0)   // also refuses NaN
        return QString();
    // Rounded as a whole before the split into day and time, so a time within half a second of
    // midnight carries into the next day instead of showing 24:00:00.
    const qint64 seconds = std::llround(serial * 86400.0);
    qint64 days = seconds / 86400;
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else {
        // Serial 1 becomes 2 and lands on 1 January 1900, two days after the base; serial 61 needs
        // no shift and gives 1 March. Serials 59 and 60 both read as 28 February.
        if (days < 60)
            ++days;
        date = QDate(1899, 12, 30).addDays(days);
    }
    // The bound on the serial fits the 1900 system only: the 1904 epoch reaches the year 10000 at
    // a smaller serial, and rounding can push the last second of 9999 over as well.
    if (!date.isValid() || date.year() > 9999)
        return QString();
    return date.toString(u"yyyy-MM-dd") + u' ' + QTime::fromMSecsSinceStartOfDay(int(seconds % 86400) * 1000).toString(u"hh:mm:ss");
}

QString IsoDateText(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    // Ten characters can only be a bare date, which gets midnight as its time.
    if (trimmed.size() == 10) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        return date.isValid() ? date.toString(u"yyyy-MM-dd") + QStringLiteral(" 00:00:00") : QString();
    }
    const QDateTime at = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    return at.isValid() ? at.toString(u"yyyy-MM-dd hh:mm:ss") : QString();
}

bool IsDateFormat(int numFmtId, QStringView formatCode)
{
    // A format code, when there is one, decides alone and the id is ignored.
    if (formatCode.isEmpty())
        return (numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 27 && numFmtId <= 36)
            || (numFmtId >= 45 && numFmtId <= 47) || (numFmtId >= 50 && numFmtId <= 58);
    // A date or time letter in the first section, outside quoted text, escapes and brackets
    // (colours, locales, conditions); bracketed [h], [m], [s] are elapsed times.
    for (qsizetype i = 0; i < formatCode.size(); ++i) {
        const QChar c = formatCode.at(i);
        switch (c.unicode()) {
        case u'"': {
            const qsizetype close = formatCode.indexOf(u'"', i + 1);
            if (close < 0)
                return false;
            i = close;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i;   // the next character is literal, or a fill or spacing character
            break;
        case u'[': {
            const qsizetype close = formatCode.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            const QStringView inside = formatCode.sliced(i + 1, close - i - 1);
            // all_of is true for an empty range, so "[]" has to be excluded first. "[h]:mm"
            // returns true here, while "[Red]0.00" skips the bracket and ends as a number.
            if (!inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar x) {
                    return QStringView(u"hHmMsS").contains(x);
                }))
                return true;
            i = close;
            break;
        }
        // Only the first section counts, and it held no date letter.
        case u';':
            return false;
        case u'd': case u'D': case u'm': case u'M': case u'y': case u'Y':
        case u'h': case u'H': case u's': case u'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

int ColumnOfReference(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    // Four letters are enough to exceed 16384 (AAAA is 18279), so stopping there refuses longer
    // names and keeps column from overflowing. AB7 gives 1 * 26 + 2 = 28.
    for (; i < reference.size() && i < 4; ++i) {
        const char16_t c = reference.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            column = column * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            column = column * 26 + (c - u'a' + 1);
        else
            break;
    }
    // Refuses a reference without letters, one without a row number, and columns past XFD.
    if (i == 0 || i == reference.size() || column > 16384)
        return 0;
    for (qsizetype j = i; j < reference.size(); ++j)
        if (reference.at(j).unicode() < u'0' || reference.at(j).unicode() > u'9')
            return 0;
    return column;
}

namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString DecodeOoxmlEscapes(const QString &text)
{
    qsizetype from = text.indexOf(u"_x");
    if (from < 0)
        return text;
    QString out;
    out.reserve(text.size());
    // Everything before copied is already in out. A candidate that turns out not to be an escape
    // leaves it alone, so its characters go out unchanged with the next piece.
    qsizetype copied = 0;
    for (; from >= 0 && from + 7 <= text.size(); from = text.indexOf(u"_x", from + 1)) {
        if (text.at(from + 6) != u'_')
            continue;
        uint code = 0;
        bool hex = true;
        for (qsizetype k = from + 2; k < from + 6 && hex; ++k) {
            const int digit = HexDigit(text.at(k));
            // A digit of -1 spoils code, but it also ends the loop and the value is then
            // discarded.
            hex = digit >= 0;
            code = code * 16 + uint(digit);
        }
        if (!hex || (code < 0x20 && code != u'\t' && code != u'\n' && code != u'\r'))
            continue;
        out += QStringView(text).sliced(copied, from - copied);
        out += QChar(char16_t(code));
        copied = from + 7;
        // Resuming behind the escape keeps its result from being decoded again: "_x005F_x000D_"
        // becomes the literal "_x000D_", not a CR.
        from += 6;   // the next search starts after this escape
    }
    out += QStringView(text).sliced(copied);
    return out;
}
