/*
 * Turns a delimited text file into rows of strings, reading it block by block so that its size
 * does not decide the memory used. SniffCsv guesses encoding and separator from a sample; ReadRow
 * then has ParseRecord split the bytes into m_fields and Decode convert each field. ParseRecord
 * works on the shared buffer position, which AtEnd and Refill move on to the next block, even in
 * the middle of a field. The first error is kept in m_failure and thrown again by later reads
 * until Rewind clears it.
 */
#include "CsvReader.h"

#include <QIODevice>

namespace {

constexpr qsizetype kBlockBytes = 64 * 1024;
constexpr qsizetype kBinaryCheckBytes = 8000;
constexpr qsizetype kKeptFieldCapacity = 16 * 1024;   // a field buffer larger than this is freed after its row

const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kGb18030Bom[] = "\x84\x31\x95\x33";

QString NotText() { return QStringLiteral("文件不是表格：既不是 CSV 文本，也不是 XLSX 工作簿"); }

// Any byte of 0x80 or more leaves its top bit set in the combined value. Empty input counts as
// ASCII.
bool IsAscii(QByteArrayView bytes)
{
    uchar any = 0;
    for (const char c : bytes)
        any |= uchar(c);
    return any < 0x80;
}

// The decoder is taken by value, so a trial leaves no state behind for another one.
bool DecodesCleanly(QStringDecoder decoder, QByteArrayView bytes)
{
    const QString text = decoder.decode(bytes);   // decode() converts only when its result is taken
    return decoder.isValid() && !decoder.hasError();
}

// The separator of the first line: a comma outside quotes, else a tab, else a semicolon.
char FirstLineSeparator(QByteArrayView bytes)
{
    int commas = 0, tabs = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : bytes) {
        // A doubled quote flips the flag twice and so changes nothing. For "a,b";c with the quotes
        // in the file, the comma is skipped and the semicolon is chosen.
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\r' || c == '\n')
            break;
        else if (c == ',')
            ++commas;
        else if (c == '\t')
            ++tabs;
        else if (c == ';')
            ++semicolons;
    }
    if (commas == 0 && tabs > 0)
        return '\t';
    if (commas == 0 && semicolons > 0)
        return ';';
    return ',';
}

QStringDecoder FieldDecoder(TTableFileReader::Encoding encoding)
{
    // Stateless: a field cut inside a character is an error, not carried into the next field.
    // ConvertInitialBom: a mark at a field's start must show, to be refused, not silently dropped.
    const QStringConverter::Flags flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    if (encoding == TTableFileReader::Encoding::Gb18030)
        return QStringDecoder("GB18030", flags);
    return QStringDecoder(QStringConverter::Utf8, flags);
}

} // namespace

TCsvSniff SniffCsv(const QByteArray &sample, bool complete)
{
    if (sample.isEmpty())
        throw TTableFileError(0, 0, QStringLiteral("文件是空的"));
    // Tested ahead of the NUL check, which UTF-16 text with Latin letters would also fail, but
    // with a less helpful message.
    if (sample.startsWith("\xFF\xFE") || sample.startsWith("\xFE\xFF"))
        throw TTableFileError(0, 0, QStringLiteral("文件是 UTF-16 编码的文本，无法读取：请另存为 UTF-8 编码的 CSV"));
    TCsvSniff sniff;
    QByteArrayView body = sample;
    // A byte order mark settles the encoding, so marked files skip the trial decoding and stay
    // Sure.
    bool marked = true;
    if (sample.startsWith(kUtf8Bom))
        body = body.sliced(3);
    else if (sample.startsWith(kGb18030Bom)) {
        sniff.Encoding = TTableFileReader::Encoding::Gb18030;
        body = body.sliced(4);
    } else
        marked = false;
    // As version control tools tell binaries: a NUL early on. One further in fails its row.
    if (body.first(qMin<qsizetype>(body.size(), kBinaryCheckBytes)).contains('\0'))
        throw TTableFileError(0, 0, NotText());
    if (!marked && !IsAscii(body)) {
        // Complete: a sequence cut off at the end is an error. Otherwise the sample ends inside the
        // file, and a stateful decoder keeps such a tail without complaint.
        const auto flags = complete ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default;
        const bool utf8 = DecodesCleanly(QStringDecoder(QStringConverter::Utf8, flags), body);
        const bool gb18030 = DecodesCleanly(QStringDecoder("GB18030", flags), body);
        // UTF-8 wins when both fit, but the guess is then unsure: bytes C4 A3 are valid in both.
        // C4 E3 is broken UTF-8 and valid GB18030, so it selects GB18030 with Sure left true.
        if (utf8)
            sniff.Sure = !gb18030;
        else if (gb18030)
            sniff.Encoding = TTableFileReader::Encoding::Gb18030;
        else
            throw TTableFileError(0, 0, NotText());
    }
    sniff.Separator = FirstLineSeparator(body);
    return sniff;
}

TCsvReader::TCsvReader(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device))
{
    if (!m_device->seek(0))
        throw TTableFileError(0, 0, QStringLiteral("读取文件失败：%1").arg(m_device->errorString()));
    m_size = m_device->size();
    // Buffers no larger than the file: a small one is read with small allocations.
    const QByteArray sample = m_device->read(qBound<qint64>(1, m_size, TableFileLimits::EncodingSampleBytes));
    m_sniff = SniffCsv(sample, m_device->atEnd());
    m_encoding = m_sniff.Encoding;
    // The quote is left out on purpose of the parser's rules: inside an unquoted field such as
    // ab"c it is ordinary text.
    for (const char c : {m_sniff.Separator, '\r', '\n', '\0'})
        m_special[uchar(c)] = true;
    m_buffer.resize(qsizetype(qBound<qint64>(1, m_size, kBlockBytes)));
    // Sampling moved the device, so reading has to start over. A failure in here is not thrown but
    // waits for the first ReadRow.
    Rewind();
}

TCsvReader::~TCsvReader() = default;

// Affects fields decoded from now on. Rows already returned are not converted again, and a stored
// failure stays until Rewind.
void TCsvReader::SetEncoding(Encoding encoding)
{
    m_encoding = encoding;
    m_decoder = FieldDecoder(encoding);
}

void TCsvReader::Rewind()
{
    m_failure.reset();
    m_decoder = FieldDecoder(m_encoding);   // an error stays set in a decoder once seen
    m_row = 0;
    m_lastRow = 0;
    m_bufferStart = 0;
    m_pos = m_end = 0;
    if (!m_device->seek(0)) {
        m_failure = TTableFileError(0, 0, QStringLiteral("读取文件失败：%1").arg(m_device->errorString()));
        return;
    }
    try {
        Refill();
    } catch (const TTableFileError &error) {
        m_failure = error;
        return;
    }
    // Either mark at the very start is skipped whatever encoding was chosen.
    const QByteArrayView head(m_buffer.constData(), m_end);
    if (head.startsWith(kUtf8Bom))
        m_pos = 3;
    else if (head.startsWith(kGb18030Bom))
        m_pos = 4;
}

bool TCsvReader::Refill()
{
    // Adds the length of the block just used up. With blocks of 65536 and 10000 bytes the offset
    // goes 0, 65536, 75536; further calls at the end of the file add 0 and return false again.
    m_bufferStart += m_end;
    m_pos = m_end = 0;
    const qint64 read = m_device->read(m_buffer.data(), m_buffer.size());
    if (read < 0)
        Fail(0, QStringLiteral("读取文件失败：%1").arg(m_device->errorString()));
    m_end = qsizetype(read);
    return m_end > 0;
}

double TCsvReader::Progress() const
{
    if (m_size <= 0)
        return 1.0;
    return qBound(0.0, double(m_bufferStart + m_pos) / double(m_size), 1.0);
}

void TCsvReader::Fail(int column, const QString &message) const
{
    // m_row is the record being parsed, or 0 before the first one; column 0 means the error
    // belongs to no column.
    throw TTableFileError(m_row, column, message);
}

// The reference holds only until the next call, since appending may move the list's elements.
// ParseRecord therefore replaces its pointer at each separator.
QByteArray &TCsvReader::StartField(int column)
{
    if (column > TableFileLimits::MaxColumns)
        Fail(column, QStringLiteral("一行超过 %1 列").arg(TableFileLimits::MaxColumns));
    if (m_fieldCount == m_fields.size())
        m_fields.append(QByteArray());
    QByteArray &field = m_fields[m_fieldCount++];
    if (field.capacity() > kKeptFieldCapacity)
        field = QByteArray();
    else
        field.truncate(0);
    return field;
}

// m_rowBytes also includes the quotes and separators that ParseRecord counts itself. quoted
// changes only the wording of the message.
void TCsvReader::Append(QByteArray &field, const char *data, qint64 size, int column, bool quoted)
{
    if (size == 0)
        return;
    // Checked before appending, so that no buffer grows past a limit.
    if (field.size() + size > TableFileLimits::MaxFieldBytes)
        Fail(column, quoted ? QStringLiteral("单元格超过 %1 KiB（可能是引号没有闭合）").arg(TableFileLimits::MaxFieldBytes / 1024)
                            : QStringLiteral("单元格超过 %1 KiB").arg(TableFileLimits::MaxFieldBytes / 1024));
    m_rowBytes += size;
    if (m_rowBytes > TableFileLimits::MaxRowBytes)
        Fail(column, QStringLiteral("一行超过 %1 MiB").arg(TableFileLimits::MaxRowBytes / (1024 * 1024)));
    field.append(data, qsizetype(size));
}

// State and field outlive a refill, so a field may span blocks. For a,"b""c" the first field is a;
// the second goes Quoted, takes b, meets a quote (AfterQuote), then another, which appends one
// quote and returns to Quoted, and takes c. The result is b"c.
bool TCsvReader::ParseRecord()
{
    enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
    m_fieldCount = 0;
    m_rowBytes = 0;
    int column = 1;
    QByteArray *field = &StartField(column);
    State state = State::FieldStart;
    bool quoted = false;
    for (;;) {
        // A last row without a line break ends normally here; only an open quote is an error.
        if (AtEnd()) {
            if (state == State::Quoted)
                Fail(column, QStringLiteral("引号没有闭合，直到文件末尾"));
            break;
        }
        const char *data = m_buffer.constData();
        switch (state) {
        case State::FieldStart:
            if (data[m_pos] == '"') {
                ++m_pos;
                ++m_rowBytes;
                quoted = true;
                state = State::Quoted;
                continue;
            }
            // Set before the run is read: if the block ends here, a quote at the start of the next
            // block must not be taken for an opening one.
            state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted: {
            const qsizetype start = m_pos;
            while (m_pos < m_end && !m_special[uchar(data[m_pos])])
                ++m_pos;
            Append(*field, data + start, m_pos - start, column, false);
            if (m_pos == m_end)
                continue;
            break;
        }
        case State::Quoted: {
            const qsizetype start = m_pos;
            // Separators and line breaks are plain data inside quotes.
            while (m_pos < m_end && data[m_pos] != '"' && data[m_pos] != '\0')
                ++m_pos;
            Append(*field, data + start, m_pos - start, column, true);
            if (m_pos == m_end)
                continue;
            if (data[m_pos] == '\0')
                Fail(column, QStringLiteral("含有 NUL 字节（文件可能不是文本）"));
            ++m_pos;
            ++m_rowBytes;
            // Whether this quote closes the field depends on the next byte, which may lie in the
            // next block, hence a state of its own.
            state = State::AfterQuote;
            continue;
        }
        case State::AfterQuote:
            if (data[m_pos] == '"') {
                Append(*field, data + m_pos, 1, column, true);
                ++m_pos;
                state = State::Quoted;
                continue;
            }
            break;
        }
        // The byte after an unquoted run or a closing quote: it must end the field or the row.
        const char c = data[m_pos];
        if (c == m_sniff.Separator) {
            ++m_pos;
            if (++m_rowBytes > TableFileLimits::MaxRowBytes)
                Fail(column, QStringLiteral("一行超过 %1 MiB").arg(TableFileLimits::MaxRowBytes / (1024 * 1024)));
            // A separator opens a field even when nothing follows, so "a," has two.
            field = &StartField(++column);
            quoted = false;
            state = State::FieldStart;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++m_pos;
            // AtEnd may load the next block, so a CR LF pair split between blocks is still one
            // line end. A lone CR ends the row as well.
            if (c == '\r' && !AtEnd() && m_buffer.at(m_pos) == '\n')
                ++m_pos;
            break;
        }
        if (c == '\0')
            Fail(column, QStringLiteral("含有 NUL 字节（文件可能不是文本）"));
        // Reached only after a closing quote, because an unquoted run stops just at the bytes
        // handled above.
        Fail(column, QStringLiteral("引号闭合后还有其他字符（字段中的引号要写成两个引号）"));
    }
    // A line holding just "" is a row with one empty cell, and a lone separator gives two empty
    // cells; neither is blank.
    return m_fieldCount > 1 || quoted || !m_fields.at(0).isEmpty();
}

QString TCsvReader::Decode(const QByteArray &bytes, int column)
{
    // Both encodings agree on ASCII bytes, so the decoder is not needed.
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text = m_decoder.decode(bytes);
    if (m_decoder.hasError())
        Fail(column, m_encoding == Encoding::Utf8 ? QStringLiteral("不是有效的 UTF-8 文字：请把编码改为 GB18030")
                                                  : QStringLiteral("不是有效的 GB18030 文字：请把编码改为 UTF-8"));
    if (text.contains(QChar(0xFEFF)))
        Fail(column, QStringLiteral("数据中间有字节顺序标记（BOM）：文件可能由几个文件拼接而成"));
    return text;
}

bool TCsvReader::ReadRow(QStringList *cells)
{
    if (m_failure)
        throw *m_failure;
    try {
        while (!AtEnd()) {
            // Blank lines count too: a row after two of them is number 3.
            ++m_row;
            if (!ParseRecord())
                continue;   // a blank line
            QStringList row;
            row.reserve(m_fieldCount);
            for (int i = 0; i < m_fieldCount; ++i)
                row.append(Decode(m_fields.at(i), i + 1));
            *cells = std::move(row);
            m_lastRow = m_row;
            return true;
        }
        return false;
    } catch (const TTableFileError &error) {
        m_failure = error;
        throw;
    }
}
