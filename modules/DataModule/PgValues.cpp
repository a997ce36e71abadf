/*
 * Translates between QVariant and libpq's forms in both directions. TPgParams owns the encoded
 * bytes and builds parallel arrays of pointers, lengths and formats over them, one entry per
 * parameter. PgCellValue goes the other way, choosing the decoding by the column's type oid.
 */
#include "PgValues.h"

#include "ColumnTexts.h"

#include <libpq-fe.h>

#include <charconv>
#include <type_traits>

// PgValues.h names the oid type without including libpq-fe.h; the build stops here if the two
// differ.
static_assert(std::is_same_v<Oid, TPgTypeOid>);

namespace {

// Type oids of pg_type that map to numbers; everything else reads as text.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26, kFloat4Oid = 700,
              kFloat8Oid = 701, kNumericOid = 1700;

// The server's text of a number (NaN and Infinity included for reals).
template <typename T>
QVariant Number(const char *text, int length)
{
    T number = 0;
    // from_chars ignores the locale and needs no terminator; text that is no number leaves the 0.
    std::from_chars(text, text + length, number);
    return number;
}

} // namespace

TPgParams::TPgParams(const QVariantList &params)
{
    m_texts.reserve(params.size());
    for (const QVariant &v : params) {
        if (v.isNull()) {
            m_texts.emplace_back();
            // The null pointer is what makes this an SQL null; an empty string gets a valid
            // pointer and length 0.
            m_values.push_back(nullptr);
            m_lengths.push_back(0);
            m_formats.push_back(0);
            continue;
        }
        int format = 0;
        switch (v.typeId()) {
        case QMetaType::Bool:
            m_texts.push_back(v.toBool() ? QByteArray("1") : QByteArray("0"));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // For example, 0.1 goes out as 0.10000000000000001.
            m_texts.push_back(QByteArray::number(v.toDouble(), 'g', 17));
            break;
        case QMetaType::QByteArray:
            m_texts.push_back(v.toByteArray());
            // libpq ignores the length of a text parameter and reads to the first zero byte, so
            // raw bytes must go as binary.
            format = 1;
            break;
        default:
            m_texts.push_back(v.toString().toUtf8());
            break;
        }
        m_values.push_back(m_texts.back().constData());
        m_lengths.push_back(int(m_texts.back().size()));
        m_formats.push_back(format);
    }
}

QVariant PgCellValue(const char *text, int length, bool isNull, TPgTypeOid type, TColumnTexts &texts)
{
    if (isNull)
        return QVariant();
    switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        return Number<qint64>(text, length);
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return Number<double>(text, length);
    case kBoolOid:
        return qint64(length > 0 && text[0] == 't' ? 1 : 0);
    default:
        return texts.Text(text, length);
    }
}
