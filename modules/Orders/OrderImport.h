#pragma once
/// \brief Orders from a shop platform's export file: one row per order line, the order's own
/// columns repeated on each of its rows. New orders come in 待审核; an order the shop has already
/// (same platform order number) is left as it is, so a file imported again adds nothing.
#include "ImportDialog.h"

#include <QDateTime>
#include <QHash>

class QComboBox;

class TOrderImportSpec final : public TImportSpec
{
public:
    enum Field { Tid, PostTime, Buyer, Receiver, Address, Phone, GoodsCode, Qty, Price, Amount, Status, FieldCount };

    /// shopId preselects a shop (0: the first live one).
    explicit TOrderImportSpec(qint64 shopId = 0) : m_shopId(shopId) {}

    QString Title() const override { return QStringLiteral("导入订单"); }
    QVector<TImportField> Fields() const override;
    QString MappingKey() const override;
    QWidget *CreateOptions(QWidget *parent) override;
    void Prepare() override;
    void CheckRow(qint64 row, const QStringList &values, QList<TImportProblem> *problems) override;
    void AddRow(qint64 row, const QStringList &values) override;
    QString Write(const std::function<void(qint64, qint64)> &progress) override;

    /// A time as platforms write it: "2026-12-01 10:20:30", "2026/12/1 10:20", "2026-12-01T10:20:30",
    /// a date alone; invalid when none fits.
    static QDateTime ParseTime(const QString &text);
    /// An amount or count as platforms write it: "1,234.50", "¥12.5", " 3 "; false when none.
    static bool ParseNumber(const QString &text, double *value);

private:
    struct TLine
    {
        qint64 GoodsId;
        int Qty;
        double Price;
        double Amount;
    };
    struct TOrder
    {
        QStringList Values;   ///< of its first row
        QDateTime PostTime;
        QList<TLine> Lines;
    };

    qint64 ShopId() const;

    qint64 m_shopId;
    QComboBox *m_shops = nullptr;
    QHash<QString, qint64> m_goodsByCode;
    QList<QString> m_orderOrder;           ///< platform order numbers in file order
    QHash<QString, TOrder> m_orders;
};
