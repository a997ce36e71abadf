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
///
/// Each order is announced once: the newest TradeID announced is kept per account and operator in
/// the local settings (NewTradeSeenKey), and later ticks and later logins count only newer ones.
#include <QDateTime>
#include <QString>
#include <functional>

#include "SessionState.h"

class IDataModuleIntf;
class ISoundPlayer;
class QTimer;
class TConfigStore;
class TGlobalMan;

/// The count query (Num, and LastID the newest TradeID) for the orders posted after from and up
/// to to (both "yyyy-mm-dd hh:mm:ss") whose TradeID is above afterTradeId (0: any).
QString NewTradeCountSql(qint32 userId, const QDateTime &from, const QDateTime &to, qint64 afterTradeId = 0);

/// The local setting holding the newest TradeID announced to this operator of this account.
QString NewTradeSeenKey(qint32 userId, const QString &userName);

/// The integer value of a setting: 0 when empty or not a decimal number.
qint32 SettingAsInteger(const QString &value);

/// True when the alert is on: "bNewTradeWarnSound" is "1" and "NewTradeInterval" is positive.
bool NewTradeAlertOn(const TConfigStore &config);
/// False only when "bNewTradeChime" is "0": the alert then starts each login with its sound muted.
bool NewTradeChimeOn(const TConfigStore &config);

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
    /// Keeps lastTradeId as announced; a failed write costs at most one repeated notice.
    void RememberAnnounced(const QString &key, qint64 lastTradeId);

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
