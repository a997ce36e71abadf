/*
 * Keeps a result table in memory and walks a cursor over the rows that an optional text filter
 * lets through. The filter is parsed into a tree of comparisons, the tree is tested against the
 * rows, and the indexes of the matching ones are collected in m_view. The cursor m_pos counts
 * positions in m_view, not in m_rows, so a field read goes from cursor to view to row to column.
 * Rebuilding the view puts the cursor back at the start.
 */
#include "DataSet.h"

#include "ShellException.h"

#include <functional>

namespace {

// A parsed filter: equalities / inequalities of a field and a literal joined by and / or.
struct FilterNode
{
    // Compare uses column, notEqual and literal; And and Or use left and right, which are then
    // both set.
    enum Kind { Compare, And, Or } kind = Compare;
    int column = -1;
    bool notEqual = false;
    QVariant literal;
    std::unique_ptr<FilterNode> left, right;
};

// Recursive descent with one method per precedence level, so "a = 1 or b = 2 and c = 3" groups as
// a = 1 or (b = 2 and c = 3). An instance serves one Parse(), since position and counters are not
// reset.
class FilterParser
{
public:
    FilterParser(const QString &text, std::function<int(const QString &)> column)
        : m_text(text), m_column(std::move(column)) {}

    std::unique_ptr<FilterNode> Parse()
    {
        auto node = ParseOr();
        SkipBlanks();
        // Text left after a complete expression is an error: "a = 1 b = 2" stops at b.
        if (m_pos < m_text.size())
            Fail();
        return node;
    }

private:
    std::unique_ptr<FilterNode> ParseOr()
    {
        auto node = ParseAnd();
        // Joins to the left: a or b or c becomes (a or b) or c.
        while (TakeKeyword(QStringLiteral("or")))
            node = Join(FilterNode::Or, std::move(node), ParseAnd());
        return node;
    }

    std::unique_ptr<FilterNode> ParseAnd()
    {
        auto node = ParseFactor();
        while (TakeKeyword(QStringLiteral("and")))
            node = Join(FilterNode::And, std::move(node), ParseFactor());
        return node;
    }

    std::unique_ptr<FilterNode> ParseFactor()
    {
        SkipBlanks();
        if (Take(u'(')) {
            // Lowered again at the closing bracket, so this limits nesting, while m_comparisons
            // counts over the whole text.
            if (++m_depth > kMaxDepth)
                Fail();
            auto node = ParseOr();
            SkipBlanks();
            if (!Take(u')'))
                Fail();
            --m_depth;
            return node;
        }
        if (++m_comparisons > kMaxComparisons)
            Fail();
        auto node = std::make_unique<FilterNode>();
        const QString field = TakeIdentifier();
        if (field.isEmpty())
            Fail();
        // Resolving the name here lets an unknown field throw before a row is tested, and spares
        // Matches() a lookup per row.
        node->column = m_column(field);
        SkipBlanks();
        // The two signs of <> must touch; a lone < has been consumed but still ends in Fail().
        if (Take(u'='))
            node->notEqual = false;
        else if (Take(u'<') && Take(u'>'))
            node->notEqual = true;
        else
            Fail();
        SkipBlanks();
        node->literal = TakeLiteral();
        return node;
    }

    static std::unique_ptr<FilterNode> Join(FilterNode::Kind kind, std::unique_ptr<FilterNode> a,
                                            std::unique_ptr<FilterNode> b)
    {
        auto node = std::make_unique<FilterNode>();
        node->kind = kind;
        node->left = std::move(a);
        node->right = std::move(b);
        return node;
    }

    QVariant TakeLiteral()
    {
        if (Take(u'\'')) {
            QString value;
            while (m_pos < m_text.size()) {
                const QChar c = m_text.at(m_pos++);
                if (c == u'\'') {
                    // A doubled quote stands for one quote inside the text: 'O''Neil' reads as
                    // O'Neil. A single one ends the literal.
                    if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
                        value += u'\'';
                        ++m_pos;
                        continue;
                    }
                    return value;
                }
                value += c;
            }
            Fail();
        }
        const int start = m_pos;
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'-' || m_text.at(m_pos) == u'+'))
            ++m_pos;
        while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == u'.'))
            ++m_pos;
        bool ok = false;
        const double number = m_text.mid(start, m_pos - start).toDouble(&ok);
        if (!ok)
            Fail();
        return number;
    }

    QString TakeIdentifier()
    {
        SkipBlanks();
        const int start = m_pos;
        while (m_pos < m_text.size() && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    bool TakeKeyword(const QString &word)
    {
        SkipBlanks();
        const int end = m_pos + int(word.size());
        if (end > m_text.size() || m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here, otherwise "orders" would be taken for "or" followed by "ders".
        if (end < m_text.size() && (m_text.at(end).isLetterOrNumber() || m_text.at(end) == u'_'))
            return false;
        m_pos = end;
        return true;
    }

    bool Take(QChar c)
    {
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    [[noreturn]] void Fail() const
    {
        throw ShellException(QStringLiteral("无效的筛选条件：%1").arg(m_text));
    }

    // Parsing and matching recurse once per bracket and per joined comparison: bounds far above
    // any real filter keep a hostile text from exhausting the stack.
    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxComparisons = 10000;

    // A reference, so the text must outlive the parser.
    const QString &m_text;
    std::function<int(const QString &)> m_column;
    int m_pos = 0;
    int m_depth = 0;
    int m_comparisons = 0;
};

// The literal's type picks the comparison: the text "5.0" equals the number 5 but not the quoted
// '5'. Text that is no number is unequal to any number.
bool ValuesEqual(const QVariant &value, const QVariant &literal)
{
    if (literal.typeId() == QMetaType::Double) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok && v == literal.toDouble();
    }
    return value.toString() == literal.toString();
}

bool Matches(const FilterNode &node, const TDataSet::Row &row)
{
    switch (node.kind) {
    case FilterNode::And:
        return Matches(*node.left, row) && Matches(*node.right, row);
    case FilterNode::Or:
        return Matches(*node.left, row) || Matches(*node.right, row);
    case FilterNode::Compare:
        break;
    }
    const QVariant &value = row.at(node.column);
    // A null cell matches neither = nor <>, much as in SQL.
    const bool equal = !value.isNull() && ValuesEqual(value, node.literal);
    return node.notEqual ? !equal && !value.isNull() : equal;
}

} // namespace

TDataSet::TDataSet() = default;

TDataSet::TDataSet(QStringList columns, QVector<Row> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
    // Even without a filter the view must be filled, or the rows would stay invisible to the
    // cursor.
    ApplyFilter();
}

TDataSet::~TDataSet() = default;

bool TDataSet::IsEmpty() const { return m_view.isEmpty(); }
bool TDataSet::Eof() const { return m_pos >= m_view.size(); }
void TDataSet::First() { m_pos = 0; }

void TDataSet::Next()
{
    // Stops one past the last row, the position at which Eof() holds.
    if (m_pos < m_view.size())
        ++m_pos;
}

int TDataSet::RecordCount() const { return int(m_view.size()); }
// After the last row this equals RecordCount(), e.g. 3 for three rows.
int TDataSet::RecNo() const { return m_view.isEmpty() ? -1 : m_pos; }

int TDataSet::ColumnIndex(const QString &name) const
{
    // When names differ only in case, the leftmost column wins.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TDataSet::HasField(const QString &name) const { return ColumnIndex(name) >= 0; }

const TDataSet::Row &TDataSet::CurrentRow() const
{
    if (m_pos >= m_view.size())
        throw ShellException(QStringLiteral("没有当前记录"));
    // With m_view {0, 4} and m_pos 1 this is row 4 of m_rows.
    return m_rows.at(m_view.at(m_pos));
}

int TDataSet::FieldIndex(const QString &name) const
{
    const int column = ColumnIndex(name);
    if (column < 0)
        throw ShellException(QStringLiteral("找不到字段“%1”").arg(name));
    return column;
}

const QVariant &TDataSet::Cell(int field) const
{
    // A missing row is reported before a bad field position.
    const Row &row = CurrentRow();
    if (field < 0 || field >= row.size())
        throw ShellException(QStringLiteral("字段序号超出范围（%1）").arg(field));
    return row.at(field);
}

QVariant TDataSet::FieldValue(int field) const { return Cell(field); }

QVariant TDataSet::FieldValue(const QString &name) const { return FieldValue(FieldIndex(name)); }

QString TDataSet::FieldAsString(int field) const
{
    const QVariant &value = Cell(field);
    if (value.isNull())
        return QString();
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads as "0.3".
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString TDataSet::FieldAsString(const QString &name) const { return FieldAsString(FieldIndex(name)); }

qint32 TDataSet::FieldAsInteger(int field) const
{
    const QVariant &value = Cell(field);
    if (value.isNull())
        return 0;
    // Text must be a whole number once trimmed (" 42 " gives 42, "4.5" throws), while a real is
    // cut towards zero, 2.9 giving 2.
    bool ok = false;
    qint64 number = 0;
    if (value.typeId() == QMetaType::QString)
        number = value.toString().trimmed().toLongLong(&ok);
    else if (value.typeId() == QMetaType::Double)
        number = qint64(value.toDouble(&ok));
    else
        number = value.toLongLong(&ok);
    if (!ok)
        throw ShellException(QStringLiteral("“%1”不是有效的整数").arg(value.toString()));
    return qint32(number);
}

qint32 TDataSet::FieldAsInteger(const QString &name) const { return FieldAsInteger(FieldIndex(name)); }

bool TDataSet::FieldIsNull(const QString &name) const { return FieldValue(name).isNull(); }

void TDataSet::SetFilter(const QString &expression)
{
    // While the filter is off the text is only stored, so a malformed one throws later, from
    // SetFiltered(true).
    m_filter = expression;
    if (m_filtered)
        ApplyFilter();
}

void TDataSet::SetFiltered(bool on)
{
    m_filtered = on;
    // Runs even when the switch does not change, so the cursor goes back to the start in that case
    // too.
    ApplyFilter();
}

void TDataSet::ApplyFilter()
{
    // Cleared before parsing: if the filter text throws, the view stays empty rather than showing
    // rows of the previous filter.
    m_view.clear();
    m_pos = 0;
    if (!m_filtered || m_filter.trimmed().isEmpty()) {
        m_view.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_view.append(i);
        return;
    }
    FilterParser parser(m_filter, [this](const QString &field) { return FieldIndex(field); });
    const auto root = parser.Parse();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (Matches(*root, m_rows.at(i)))
            m_view.append(i);
    }
}

void TDataSet::Close()
{
    // Column names and filter settings survive, so HasField() still answers as before.
    m_rows.clear();
    m_view.clear();
    m_pos = 0;
}
