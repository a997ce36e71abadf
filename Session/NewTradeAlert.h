#pragma once
/// \brief The new-order alert: at every tick, counts the account's orders posted within the
/// last "NewTradeInterval" minutes and plays Voice/NewTrade.wav when there are any.
///
/// Besides the sound, the operator is told how many orders arrived (a desktop notification, see
/// NewOrderNotice.h); the sound can be muted for the session while the notification stays.
///
/// The settings "bNewTradeWarnSound" and "NewTradeInterval" are read again at every tick, so a
/// change takes effect without a restart. The timer is stopped for the query and the sound,
/// so the next tick comes one interval after this one has ended.
#include <QDateTime>
#include <QString>
#include <functional>

#include "SessionState.h"

class IDataModuleIntf;
class ISoundPlayer;
class QTimer;
class TGlobalMan;

/// The count query for the orders posted after from and up to to (both "yyyy-mm-dd hh:mm:ss").
QString NewTradeCountSql(qint32 userId, const QDateTime &from, const QDateTime &to);

/// The integer value of a setting: 0 when empty or not a decimal number.
qint32 SettingAsInteger(const QString &value);

class NewTradeAlert
{
public:
    using Clock = std::function<QDateTime()>;
    /// The data module to ask; null means "none", which makes a query fail with a clear error.
    using DataModuleSource = std::function<IDataModuleIntf *()>;
    /// What the operator sees and whether the sound is muted; either may be left empty.
    struct Feedback
    {
        std::function<void(qint64 count)> Notify;
        std::function<bool()> SoundMuted;
    };

    /// The look-back window in minutes, state.FNewTradeMinutes, is written at every tick that
    /// gets past the on/off check. The settings, the account and (unless dataModule is given)
    /// the data module are the environment's.
    NewTradeAlert(TGlobalMan &environment, QTimer &timer, TSessionState &state, ISoundPlayer &player,
                  Clock clock = &QDateTime::currentDateTime, DataModuleSource dataModule = {}, Feedback feedback = {});

    /// One tick of the timer. An error of the data module escapes after the timer is running again.
    void OnTimer();

    /// The sound file: AppPath + "Voice/NewTrade.wav".
    QString SoundFilePath() const;

private:
    void CountAndAlert(const QDateTime &from);

    TGlobalMan &m_environment;
    QTimer &m_timer;
    TSessionState &m_state;
    ISoundPlayer &m_player;
    Clock m_clock;
    DataModuleSource m_dataModule;
    Feedback m_feedback;
};

/// The notification text for count new orders: "新订单：3 笔".
QString NewTradeNoticeText(qint64 count);
