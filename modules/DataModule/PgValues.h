#pragma once
/// \brief PostgreSQL values as libpq takes and gives them: a request's parameters bound, and the
/// cells of a result (text format) decoded.
///
/// Bound: a null as SQL null; a bool as 1 or 0; a real with 17 significant digits, so that it reads
/// back the same; bytes in binary format; any other value as its text in UTF-8.
/// Decoded by the column's type: the integer types and oid as qint64, the real and numeric types as
/// double, bool as 1 or 0, everything else as text (equal texts of a column share one QString).
#include <QByteArray>
#include <QVariant>

#include <vector>

class TColumnTexts;

/// A type oid of pg_type (libpq's Oid).
using TPgTypeOid = unsigned int;

/// The bound values of one call, in the arrays PQexecParams takes; they live as long as this object.
class TPgParams
{
public:
    explicit TPgParams(const QVariantList &params);
    TPgParams(const TPgParams &) = delete;
    TPgParams &operator=(const TPgParams &) = delete;

    int Count() const { return int(m_values.size()); }
    const char *const *Values() const { return m_values.data(); }   ///< null for a null value
    const int *Lengths() const { return m_lengths.data(); }
    const int *Formats() const { return m_formats.data(); }         ///< 0 text, 1 binary

private:
    std::vector<QByteArray> m_texts;   // reserved up front: pointers into it stay valid
    std::vector<const char *> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

/// The value of one cell that libpq gives as text (length bytes, not necessarily terminated) in
/// a column of type; isNull: the cell is null (a null QVariant). texts: the column's shared texts.
QVariant PgCellValue(const char *text, int length, bool isNull, TPgTypeOid type, TColumnTexts &texts);
