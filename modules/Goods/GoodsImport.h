#pragma once
/// \brief The product list from a file: a new code adds an article (with no stock: stock comes in
/// through the journal), a code the account has updates that article's columns the file gives.
#include "ImportDialog.h"

#include <QHash>
#include <QSet>

class TGoodsImportSpec final : public TImportSpec
{
public:
    enum Field { Code, Name, Price, Cost, Barcode, ReorderPoint, FieldCount };

    QString Title() const override { return QStringLiteral("导入商品资料"); }
    QVector<TImportField> Fields() const override;
    QString MappingKey() const override;
    void Prepare() override;
    void CheckRow(qint64 row, const QStringList &values, QList<TImportProblem> *problems) override;
    void AddRow(qint64 row, const QStringList &values) override;
    QString Write(const std::function<void(qint64, qint64)> &progress) override;

private:
    QHash<QString, qint64> m_goodsByCode;
    QHash<QString, qint64> m_rowOfCode;   ///< first file row of each code, to name a repeated one
    QList<QStringList> m_rows;
};
