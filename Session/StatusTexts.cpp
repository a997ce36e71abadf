/*
 * Composes the status bar texts from the session, the clock, one database lookup and the
 * configuration. ComposeStatusTexts calls the other functions in turn, and an error from the
 * right-group query leaves it with no texts returned. The greeting and the hotline each have a
 * built-in text to fall back on.
 */
#include "StatusTexts.h"

#include "ConfigStore.h"
#include "SessionData.h"

#include <QStringList>

namespace {

struct GreetingWindow
{
    QTime from;
    QTime to;
    const char16_t *text;
};

// The windows do not overlap, and the gaps between them, such as 09:00 to 11:30, get the default
// text.
const GreetingWindow kGreetingWindows[] = {
    {QTime(0, 0), QTime(1, 0), u" 注意身体，该休息了哦！"},
    {QTime(1, 0), QTime(3, 0), u" 这么晚了，喝杯牛奶吧！"},
    {QTime(5, 0), QTime(9, 0), u" 早上好，又是崭新的一天..."},
    {QTime(11, 30), QTime(12, 30), u" 亲，该吃午饭了哦..."},
    {QTime(12, 30), QTime(13, 30), u" 歇会儿，放松放松..."},
    {QTime(19, 30), QTime(22, 30), u" 好好想想，今天还有什么没做完呢？"},
    {QTime(22, 30), QTime(23, 59), u" 今日事，今日毕；努力啊！"},
};

const QStringList kHotlineNumbers{QStringLiteral("400-800-1234"), QStringLiteral("021-5555-0100")};

} // namespace

QString GreetingForTime(const QTime &time)
{
    QString message = QStringLiteral("如果Varnholt帮到了您，请推荐给您的朋友，您的帮助很宝贵。");
    for (const GreetingWindow &window : kGreetingWindows) {
        // With both bounds excluded, exactly 12:30:00 lies in neither the lunch nor the rest
        // window and keeps the default, while 12:30:01 gets the rest text.
        if (window.from < time && time < window.to)
            message = QString::fromUtf16(window.text);
    }
    return message;
}

QString RightGroupNameSql(qint32 userId, qint32 groupId)
{
    // Both ids are integers, so they can be joined into the statement without quoting.
    return QStringLiteral("select * from G_CfgRightGroup where UserID = ") + QString::number(userId)
        + QStringLiteral(" and GroupID = ") + QString::number(groupId) + QStringLiteral(" and RecFlag=1");
}

QString GetRightGroupName(TGlobalMan &environment)
{
    const TGlobalConst &session = environment.Session();
    const auto request = OpenSQL(environment.RequireDataModule(), RightGroupNameSql(session.UserID, session.GroupID));
    if (!HasRows(*request))
        return QString();
    request->FDataSet->First();
    return request->FDataSet->FieldAsString(QStringLiteral("GroupName"));
}

QString HotlineText(const QString &configured)
{
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("服务热线电话：") + kHotlineNumbers.join(QStringLiteral("、"));
}

QString HotlineText(const TConfigStore &config)
{
    return HotlineText(config.GetSysCfg(QStringLiteral("ServiceHotline")));
}

StatusTexts ComposeStatusTexts(TGlobalMan &environment, const QTime &time)
{
    StatusTexts texts;
    // A user without a live right group shows as the name followed by empty parentheses.
    texts.UserPanel = environment.Session().UserName + u'(' + GetRightGroupName(environment) + u')';
    texts.MessagePanel = GreetingForTime(time);
    texts.HotlinePanel = HotlineText(environment.Config());
    return texts;
}
