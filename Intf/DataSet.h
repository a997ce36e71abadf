#pragma once
/// \brief The result set of a request (FDataSet) and of a local query: rows held whole in memory.
///
/// Columns are found by name without regard to case. Values are integers, reals, texts or null.
/// A filter (" CfgKey = 'sysTitle' ", equalities joined by and / or, brackets allowed) narrows
/// the rows that the cursor walks; IsEmpty, Eof and the fields then speak of the filtered view.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

#include "VarnholtIntfExport.h"

class VARNHOLTINTF_EXPORT TDataSet
{
public:
    using Row = QVector<QVariant>;

    TDataSet();
    TDataSet(QStringList columns, QVector<Row> rows);
    ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // Cursor over the (filtered) rows.
    bool IsEmpty() const;
    bool Eof() const;
    void First();
    void Next();
    int RecordCount() const;   ///< rows in the filtered view
    int RecNo() const;         ///< 0-based position in the view, -1 when empty

    // Fields of the current row.
    bool HasField(const QString &name) const;
    QStringList FieldNames() const { return m_columns; }
    QVariant FieldValue(const QString &name) const;      ///< throws ShellException for an unknown field or no row
    QString FieldAsString(const QString &name) const;    ///< null reads as ""
    qint32 FieldAsInteger(const QString &name) const;    ///< null reads as 0; text that is no number throws
    bool FieldIsNull(const QString &name) const;
    /// The position of a field, to read many rows without looking its name up on each one;
    /// throws ShellException for an unknown field.
    int FieldIndex(const QString &name) const;
    QVariant FieldValue(int field) const;                ///< throws ShellException for a bad position or no row
    QString FieldAsString(int field) const;
    qint32 FieldAsInteger(int field) const;

    // Filter (the cache manager's tables are filtered by their users).
    void SetFilter(const QString &expression);
    QString Filter() const { return m_filter; }
    void SetFiltered(bool on);
    bool Filtered() const { return m_filtered; }

    // Whole-table access for views and tests.
    int ColumnCount() const { return int(m_columns.size()); }
    const QVector<Row> &AllRows() const { return m_rows; }
    void Close();              ///< drops the rows; the set reads as empty afterwards

private:
    int ColumnIndex(const QString &name) const;
    const Row &CurrentRow() const;
    const QVariant &Cell(int field) const;   ///< of the current row
    void ApplyFilter();

    QStringList m_columns;
    QVector<Row> m_rows;
    QVector<int> m_view;       ///< indexes into m_rows of the filtered view
    int m_pos = 0;
    QString m_filter;
    bool m_filtered = false;
};
