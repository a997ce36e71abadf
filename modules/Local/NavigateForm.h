#pragma once
/// \brief The navigation window: local HTML pages whose "menu:<MenuID>" links open menu entries.
#include <QSet>
#include <QWidget>

#include "ModuleIntf.h"

class QTextBrowser;

class TfrmNavigate : public QWidget, public INavigateView
{
    Q_OBJECT
public:
    explicit TfrmNavigate(QWidget *parent = nullptr);

    /// Shows a local page; other kinds of address are not shown here.
    void NavigateUrl(const QUrl &url) override;
    QTextBrowser *Browser() const { return m_browser; }

    /// The menu entry a link opens, or 0 when it is no menu link.
    static qint32 MenuIdOfLink(const QUrl &url);
    /// The page without the steps (flow cells, more-list lines) whose links open forbidden menus.
    static QString WithoutForbiddenSteps(QString html, const QSet<qint32> &forbidden);

private:
    void OpenLink(const QUrl &url);

    QTextBrowser *m_browser;
};
