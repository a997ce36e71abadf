#pragma once
/// \brief Tells this plug-in's order windows that orders changed, so that their lists and details
/// read them again.
#include <QList>
#include <QObject>

class TOrderNotifier : public QObject
{
    Q_OBJECT
public:
    /// The one instance of the plug-in; every order list and detail window listens to it.
    static TOrderNotifier &Instance();

    /// Orders tradeIds were changed by from (a window, which reads its own rows again at once).
    void Announce(const QList<qint64> &tradeIds, const QObject *from) { emit OrdersChanged(tradeIds, from); }

signals:
    void OrdersChanged(const QList<qint64> &tradeIds, const QObject *from);

private:
    TOrderNotifier() = default;
};
