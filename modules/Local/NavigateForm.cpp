#include "NavigateForm.h"

#include "ModuleEnv.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
constexpr const char *kHomePage = "Navi/xiaoshou.html";
}

TfrmNavigate::TfrmNavigate(QWidget *parent) : QWidget(parent), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("TfrmNavigate"));
    m_browser->setObjectName(QStringLiteral("wbNavigate"));
    m_browser->setOpenLinks(false);   // every link goes through OpenLink
    m_browser->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TfrmNavigate::OpenLink);
    // The shell points the window at a page only on request; until then it shows the home page.
    if (const TGlobalConst *session = ModuleEnv().GlobalConst)
        NavigateUrl(QUrl::fromLocalFile(session->AppPath + QLatin1String(kHomePage)));
}

void TfrmNavigate::NavigateUrl(const QUrl &url)
{
    if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
        m_browser->setSource(url);
}

qint32 TfrmNavigate::MenuIdOfLink(const QUrl &url)
{
    if (url.scheme() != QLatin1String("menu"))
        return 0;
    bool ok = false;
    const qint32 id = url.path().toInt(&ok);
    return ok && id > 0 ? id : 0;
}

void TfrmNavigate::OpenLink(const QUrl &url)
{
    if (const qint32 menuId = MenuIdOfLink(url)) {
        if (IModuleManIntf *moduleMan = ModuleEnv().ModuleMan)
            moduleMan->OpenMenuById(menuId);
        return;
    }
    const QUrl target = m_browser->source().resolved(url);
    if (target.isLocalFile())
        NavigateUrl(target);
    else if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(target);   // outside pages belong in the user's browser
}
