#pragma once
/// \brief The CSV side of TTableFileReader: a byte-level RFC 4180 parser over a buffered device,
/// each field decoded on its own once the row is complete.
///
/// Parsing bytes is safe for both encodings: the bytes that structure a file (quote, comma, tab,
/// semicolon, CR, LF) are ASCII, and ASCII never occurs inside a UTF-8 sequence nor as a trailing
/// byte of a GB18030 one. So a field ends at a character boundary in a sound file, and a broken
/// one fails exactly its field.
#include "TableFileReader.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <array>
#include <optional>

/// What the first bytes of a text file say about it.
struct TCsvSniff
{
    TTableFileReader::Encoding Encoding = TTableFileReader::Encoding::Utf8;
    bool Sure = true;
    char Separator = ',';
};

/// Looks at the start of a file (complete: the whole file). Throws TTableFileError when it is
/// not text (empty, UTF-16, a NUL byte in the first 8000, invalid in both encodings).
TCsvSniff SniffCsv(const QByteArray &sample, bool complete);

class TCsvReader final : public TTableFileReader
{
public:
    /// device: open for reading, at any position (the reader seeks to the start).
    explicit TCsvReader(std::unique_ptr<QIODevice> device);
    ~TCsvReader() override;
    Q_DISABLE_COPY(TCsvReader)

    Encoding DetectedEncoding() const override { return m_sniff.Encoding; }
    bool EncodingSure() const override { return m_sniff.Sure; }
    void SetEncoding(Encoding encoding) override;
    void Rewind() override;
    bool ReadRow(QStringList *cells) override;
    qint64 RowNumber() const override { return m_lastRow; }
    double Progress() const override;

    char Separator() const { return m_sniff.Separator; }

private:
    bool Refill();
    bool AtEnd() { return m_pos == m_end && !Refill(); }
    bool ParseRecord();   // false: a blank line
    QByteArray &StartField(int column);
    void Append(QByteArray &field, const char *data, qint64 size, int column, bool quoted);
    QString Decode(const QByteArray &bytes, int column);
    [[noreturn]] void Fail(int column, const QString &message) const;

    std::unique_ptr<QIODevice> m_device;
    TCsvSniff m_sniff;
    Encoding m_encoding = Encoding::Utf8;
    QStringDecoder m_decoder;
    std::array<bool, 256> m_special{};   // bytes that end a run of unquoted text

    QByteArray m_buffer;
    qint64 m_bufferStart = 0;   // file offset of m_buffer[0]
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qint64 m_size = 0;

    qint64 m_row = 0;       // records begun, blank lines included
    qint64 m_lastRow = 0;   // the record last returned
    qint64 m_rowBytes = 0;
    QList<QByteArray> m_fields;   // kept between rows for their capacity
    int m_fieldCount = 0;
    std::optional<TTableFileError> m_failure;
};
