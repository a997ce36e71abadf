#pragma once
/// \brief The order statuses and what the order screens share: how a batch of orders ended, times
/// as text, money in cents.
#include <QString>
#include <QVariant>
#include <QVector>

namespace OrderStatus {
inline const QString Waiting = QStringLiteral("待审核");
inline const QString Reviewed = QStringLiteral("已审核");
inline const QString Shipped = QStringLiteral("已发货");
inline const QString Returned = QStringLiteral("已退货");
inline const QString Cancelled = QStringLiteral("已取消");
} // namespace OrderStatus

/// Reason given for an order whose update changed no row: it was no longer in the state shown.
inline const QString kOrderChangedMeanwhile = QStringLiteral("订单已被他人修改");

/// How one order of a batch ended: Failure empty when it was done.
struct TOrderResult
{
    QString Tid;
    QString Failure;
};

/// "已审核 3 单" for doneVerb "已审核" and three orders done.
QString BatchDoneText(const QString &doneVerb, const QVector<TOrderResult> &results);
/// What to tell when some orders were not done: "已审核 3 单；2 单未处理：T1：reason；T2：reason";
/// empty when all were.
QString BatchSummary(const QString &doneVerb, const QVector<TOrderResult> &results);

/// A moment as "yyyy-MM-dd hh:mm:ss": the embedded server gives text, PostgreSQL a date-time.
QString MomentText(const QVariant &value);

/// Money as whole cents, rounded, so that sums and caps compare exactly.
qint64 Cents(double amount);
inline double FromCents(qint64 cents)
{
    return double(cents) / 100.0;
}
