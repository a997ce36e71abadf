#pragma once
/// \brief The texts of the main window's status bar: who is logged in, a greeting for the time
/// of day and the service hotline.
#include <QString>
#include <QTime>
#include <array>

class TConfigStore;
class TGlobalMan;

/// Widths of the four panels, left to right.
inline constexpr std::array<int, 4> kStatusPanelWidths{200, 100, 400, 300};

/// The greeting whose window holds the time (both bounds excluded), or the recommendation text.
QString GreetingForTime(const QTime &time);

/// "select * from G_CfgRightGroup where UserID = <userId> and GroupID = <groupId> and RecFlag=1"
QString RightGroupNameSql(qint32 userId, qint32 groupId);

/// The name of the logged-in user's right group, or "" when it has no live row. Errors of the
/// data module escape.
QString GetRightGroupName(TGlobalMan &environment);

/// The server setting "ServiceHotline", or the built-in hotline line when it is not set.
QString HotlineText(const TConfigStore &config);
/// The configured hotline line, or the built-in one ("服务热线电话：" and the numbers joined
/// by "、") when the configured one is empty.
QString HotlineText(const QString &configured);

struct StatusTexts
{
    QString UserPanel;      ///< panel 0: "<UserName>(<group name>)"
    QString MessagePanel;   ///< panel 2
    QString HotlinePanel;   ///< panel 3
};

/// Everything the status bar shows, for the session's user at the given time of day.
StatusTexts ComposeStatusTexts(TGlobalMan &environment, const QTime &time = QTime::currentTime());
