#include "TabSession.h"

#include "ConfigStore.h"
#include "ChildWindows.h"
#include "PageControl.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const kMenuIdProperty = "varnholtMenuID";

} // namespace

qint32 FormMenuId(const QWidget *form)
{
    return form->property(kMenuIdProperty).toInt();
}

QString TabStateKey(qint32 userId, const QString &userName)
{
    return QStringLiteral("TabState|%1|%2").arg(userId).arg(userName);
}

QString EncodeTabState(const TTabState &state)
{
    QJsonArray tabs;
    for (const TOpenTab &tab : state.Tabs)
        tabs.append(QJsonObject{{QStringLiteral("menuId"), tab.MenuID}, {QStringLiteral("caption"), tab.Caption}});
    const QJsonObject root{{QStringLiteral("tabs"), tabs},
                           {QStringLiteral("front"), state.Front},
                           {QStringLiteral("geometry"), QString::fromLatin1(state.Geometry.toBase64())}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

TTabState DecodeTabState(const QString &text)
{
    TTabState state;
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const QJsonValue &value : root.value(QStringLiteral("tabs")).toArray()) {
        const QJsonObject tab = value.toObject();
        const int menuId = tab.value(QStringLiteral("menuId")).toInt();
        if (menuId != 0)
            state.Tabs.append({menuId, tab.value(QStringLiteral("caption")).toString()});
    }
    const int front = root.value(QStringLiteral("front")).toInt(-1);
    state.Front = front >= 0 && front < state.Tabs.size() ? front : -1;
    state.Geometry = QByteArray::fromBase64(root.value(QStringLiteral("geometry")).toString().toLatin1());
    return state;
}

void SetFormMenuId(QWidget *form, qint32 menuId)
{
    form->setProperty(kMenuIdProperty, menuId);
}

bool TTabSession::Enabled() const
{
    return m_config.GetLocalCfg(QStringLiteral("bRestoreTabs")) != QLatin1String("0");
}

TTabState TTabSession::Capture() const
{
    TTabState state;
    const int current = m_childWindows.CurrentTab();
    const QList<QWidget *> &forms = m_childWindows.ChildForms();
    for (int i = 0; i < forms.size(); ++i) {
        const qint32 menuId = FormMenuId(forms.at(i));
        if (menuId == 0)
            continue;   // the navigation window, or one a module opened by itself
        if (i == current)
            state.Front = int(state.Tabs.size());
        state.Tabs.append({menuId, forms.at(i)->windowTitle()});
    }
    state.Geometry = m_window.saveGeometry();
    return state;
}

void TTabSession::Save(qint32 userId, const QString &userName) const
{
    if (!Enabled())
        return;
    try {
        m_config.SetLocalCfg(TabStateKey(userId, userName), EncodeTabState(Capture()));
    } catch (const std::exception &) {
        // Without config.db the tabs are simply not kept.
    }
}

void TTabSession::Restore(qint32 userId, const QString &userName)
{
    if (!Enabled())
        return;
    const QString stored = m_config.GetLocalCfg(TabStateKey(userId, userName));
    if (stored.isEmpty())
        return;
    const TTabState state = DecodeTabState(stored);
    if (!state.Geometry.isEmpty())
        m_window.restoreGeometry(state.Geometry);

    // Entries by id, the first of each id; an entry with the stored caption is preferred.
    QHash<qint32, const TMyMenuInfo *> byId;
    QHash<QString, const TMyMenuInfo *> byCaption;
    for (const TMyMenuInfo &entry : m_menuEntries()) {
        if (entry.ShowType != 0)
            continue;   // dialogs never had a tab
        if (!byId.contains(entry.MenuID))
            byId.insert(entry.MenuID, &entry);
        if (!byCaption.contains(entry.MenuCaption))
            byCaption.insert(entry.MenuCaption, &entry);
    }
    QWidget *front = nullptr;
    for (int i = 0; i < state.Tabs.size(); ++i) {
        const TOpenTab &tab = state.Tabs.at(i);
        const TMyMenuInfo *entry = byCaption.value(tab.Caption);
        if (!entry || entry->MenuID != tab.MenuID)
            entry = byId.value(tab.MenuID);
        if (!entry)
            continue;   // no longer in this operator's menu
        try {
            const TMyMenuInfo info = *entry;   // opening may rebuild the menu entries
            m_open(info);
        } catch (...) {
            continue;   // a module that cannot open now is left out without a message
        }
        if (i == state.Front)   // opening or activating selected its tab
            front = m_childWindows.ChildForms().value(m_childWindows.CurrentTab());
    }
    const int frontIndex = front ? int(m_childWindows.ChildForms().indexOf(front)) : 0;
    if (!m_childWindows.ChildForms().isEmpty())
        m_childWindows.SelectTab(frontIndex);
}

bool TTabSession::Reopen(const TOpenTab &tab)
{
    // The same choice as Restore's: the entry with the caption when it has the id, else the
    // first entry of the id.
    const TMyMenuInfo *byId = nullptr;
    const TMyMenuInfo *byCaption = nullptr;
    for (const TMyMenuInfo &entry : m_menuEntries()) {
        if (entry.ShowType != 0)
            continue;
        if (!byId && entry.MenuID == tab.MenuID)
            byId = &entry;
        if (!byCaption && entry.MenuCaption == tab.Caption)
            byCaption = &entry;
    }
    const TMyMenuInfo *entry = byCaption && byCaption->MenuID == tab.MenuID ? byCaption : byId;
    if (!entry)
        return false;
    const TMyMenuInfo info = *entry;   // opening may rebuild the menu entries
    m_open(info);
    return true;
}
