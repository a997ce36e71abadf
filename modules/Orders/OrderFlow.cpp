/*
 * Words the outcome of a batch and converts times and amounts; an empty Failure is what marks an
 * order as done.
 */
#include "OrderFlow.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

QString BatchDoneText(const QString &doneVerb, const QVector<TOrderResult> &results)
{
    const auto done
        = std::count_if(results.begin(), results.end(), [](const TOrderResult &r) { return r.Failure.isEmpty(); });
    return QStringLiteral("%1 %2 单").arg(doneVerb).arg(done);
}

QString BatchSummary(const QString &doneVerb, const QVector<TOrderResult> &results)
{
    QStringList failures;
    for (const TOrderResult &result : results)
        if (!result.Failure.isEmpty())
            failures.append(result.Tid + QStringLiteral("：") + result.Failure);
    if (failures.isEmpty())
        return {};
    // The reasons are filled in last, so a "%1" inside one is not taken for a placeholder by a
    // later arg call.
    return QStringLiteral("%1；%2 单未处理：%3")
        .arg(BatchDoneText(doneVerb, results))
        .arg(failures.size())
        .arg(failures.join(QStringLiteral("；")));
}

QString MomentText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value.toString();
}

qint64 Cents(double amount)
{
    // 19.99 * 100 comes out just below 1999; rounding gives 1999 where truncation would give 1998.
    return std::llround(amount * 100.0);
}
