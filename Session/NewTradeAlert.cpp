/*
 * Turns a timer tick into at most one announcement of new orders. OnTimer checks the settings,
 * sets the interval and the look-back window, and holds the timer stopped while CountAndAlert
 * works. That method queries the orders above the last announced TradeID, stores the new highest
 * one, then notifies and finally plays the sound. The stored TradeID is what keeps overlapping
 * windows from announcing an order twice, so query and storage must use the same key.
 */
#include "NewTradeAlert.h"

#include "ConfigStore.h"
#include "DateTimeFormat.h"
#include "SessionData.h"
#include "SoundPlayer.h"

#include "GlobalMan.h"

#include <QFileInfo>
#include <QTimer>
#include <limits>

namespace {

const QString kNoAlertDate = QStringLiteral("2017-11-11");

// QTimer takes int milliseconds: a longer interval is held at the largest one it can take.
int IntervalMilliseconds(qint64 seconds)
{
    // The product is formed in 64 bits before the cap: 40000 minutes are 2400000000 ms, beyond the
    // int limit, and become 2147483647.
    return int(std::min<qint64>(seconds * 1000, std::numeric_limits<int>::max()));
}

// Starts the timer again however the guarded block is left.
struct RestartOnExit
{
    // Only a reference is held, so the timer must outlive the guarded block.
    QTimer &timer;
    ~RestartOnExit() { timer.start(); }
};

} // namespace

QString NewTradeCountSql(qint32 userId, const QDateTime &from, const QDateTime &to, qint64 afterTradeId)
{
    // The lower bound is exclusive and the upper inclusive, so an order posted exactly at a
    // boundary falls into only one of two adjoining windows. With no matching order the aggregate
    // still yields a row, with Num 0 and LastID null.
    QString sql = QStringLiteral("select count(1) as Num, max(TradeID) as LastID from G_TradeList where UserID = ")
        + QString::number(userId) + QStringLiteral(" and RecFlag = 1") + QStringLiteral(" and PostTime > ")
        + QuotedStr(DateTimeFormat::FormatDateTime(from)) + QStringLiteral(" and PostTime <= ")
        + QuotedStr(DateTimeFormat::FormatDateTime(to));
    if (afterTradeId > 0)
        sql += QStringLiteral(" and TradeID > ") + QString::number(afterTradeId);
    return sql;
}

QString NewTradeSeenKey(qint32 userId, const QString &userName)
{
    return QStringLiteral("NewTradeSeen|%1|%2").arg(userId).arg(userName);
}

qint32 SettingAsInteger(const QString &value)
{
    bool ok = false;
    // Surrounding blanks are accepted, but trailing text or a value outside 32 bits fails: " 15 "
    // gives 15, while "15m" and "3000000000" give 0.
    const qint32 number = value.trimmed().toInt(&ok, 10);
    return ok ? number : 0;
}

bool NewTradeAlertOn(const TConfigStore &config)
{
    return config.GetLocalCfg(QStringLiteral("bNewTradeWarnSound")) == QLatin1String("1")
        && SettingAsInteger(config.GetLocalCfg(QStringLiteral("NewTradeInterval"))) > 0;
}

bool NewTradeChimeOn(const TConfigStore &config)
{
    return config.GetLocalCfg(QStringLiteral("bNewTradeChime")) != QLatin1String("0");
}

QString NewTradeNoticeText(qint64 count)
{
    return QStringLiteral("新订单：%1 笔").arg(count);
}

NewTradeAlert::NewTradeAlert(TGlobalMan &environment, QTimer &timer, TSessionState &state, ISoundPlayer &player,
                             Clock clock, DataModuleSource dataModule, Feedback feedback)
    : m_environment(environment), m_timer(timer), m_state(state), m_player(player), m_clock(std::move(clock)),
      m_dataModule(std::move(dataModule)), m_feedback(std::move(feedback))
{
    // The default asks the environment anew at each call instead of keeping a pointer. It captures
    // the environment by reference, which must outlive this object.
    if (!m_dataModule)
        m_dataModule = [&environment] { return environment.GetDataModule(); };
}

QString NewTradeAlert::SoundFilePath() const
{
    return m_environment.Session().AppPath + QStringLiteral("Voice/NewTrade.wav");
}

void NewTradeAlert::OnTimer()
{
    const QDateTime now = m_clock();
    if (DateTimeFormat::FormatDate(now.date()) == kNoAlertDate)
        return;
    const TConfigStore &config = m_environment.Config();
    // The early returns come before the timer is stopped, so it is left as it was and a later tick
    // can find the alert switched on.
    if (config.GetLocalCfg(QStringLiteral("bNewTradeWarnSound")) != QLatin1String("1"))
        return;
    m_state.FNewTradeMinutes = SettingAsInteger(config.GetLocalCfg(QStringLiteral("NewTradeInterval")));
    const qint64 seconds = qint64(SettingAsInteger(config.GetLocalCfg(QStringLiteral("NewTradeInterval")))) * 60;
    if (seconds <= 0)
        return;
    m_timer.setInterval(IntervalMilliseconds(seconds));
    // With an interval of 15, a tick at 10:00:00 looks back to 09:45:00.
    const QDateTime from = now.addSecs(-qint64(m_state.FNewTradeMinutes) * 60);
    m_timer.stop();
    // Must be a named local: its destructor restarts the timer at the end of OnTimer, also when
    // CountAndAlert throws.
    RestartOnExit restart{m_timer};
    CountAndAlert(from);
}

void NewTradeAlert::CountAndAlert(const QDateTime &from)
{
    const QDateTime to = m_clock();
    IDataModuleIntf *dataModule = m_dataModule();
    if (!dataModule)
        throw ShellException(ShellMessages::NoDataModule);
    const TGlobalConst &session = m_environment.Session();
    const QString seenKey = NewTradeSeenKey(session.UserID, session.UserName);
    // An empty or unreadable setting converts to 0, which leaves the TradeID condition out of the
    // query.
    const qint64 seen = m_environment.Config().GetLocalCfg(seenKey).trimmed().toLongLong();
    const auto request = OpenSQL(*dataModule, NewTradeCountSql(session.UserID, from, to, seen));
    const qint64 count = HasRows(*request) ? request->FDataSet->FieldAsInteger(QStringLiteral("Num")) : 0;
    if (count <= 0)
        return;
    // Stored before anything is announced, so an exception from the notification or the player
    // does not make the next tick announce the same orders again.
    RememberAnnounced(seenKey, request->FDataSet->FieldValue(QStringLiteral("LastID")).toLongLong());
    // Seen before it is heard: the notification does not wait for the sound to end.
    if (m_feedback.Notify)
        m_feedback.Notify(count);
    // Muted orders are already stored as announced, so unmuting later does not sound for them.
    if (m_feedback.SoundMuted && m_feedback.SoundMuted())
        return;
    const QString sound = SoundFilePath();
    if (QFileInfo::exists(sound))
        m_player.PlayToEnd(sound);
}

void NewTradeAlert::RememberAnnounced(const QString &key, qint64 lastTradeId)
{
    // A null or zero LastID must not overwrite the stored mark, or older orders would count as new
    // again.
    if (lastTradeId <= 0)
        return;
    try {
        m_environment.Config().SetLocalCfg(key, QString::number(lastTradeId));
    } catch (const std::exception &) {
        // Without config.db the next login may announce these orders again; nothing worse.
    }
}
