#include "NavigateForm.h"

#include "ModuleEnv.h"

#include "GlobalConst.h"
#include "ShellException.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr const char *kHomePage = "Navi/xiaoshou.html";

// Shows the pages with only the steps the operator may open: a link to a menu entry he lacks the
// right for would do nothing.
class TNavigateBrowser final : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;
    std::function<QString(const QString &)> Filter;

    QVariant loadResource(int type, const QUrl &name) override
    {
        const QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::HtmlResource || !Filter)
            return resource;
        const QString html = resource.typeId() == QMetaType::QByteArray ? QString::fromUtf8(resource.toByteArray()) : resource.toString();
        return Filter(html);
    }
};

// Menu entries of the page the session may not open; empty when it cannot tell (no server).
QSet<qint32> ForbiddenMenus()
{
    QSet<qint32> forbidden;
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    if (!session || session->GroupID == 0)
        return forbidden;
    try {
        auto menus = OpenParamQuery(QStringLiteral("select MenuID, RightID from G_CfgMenuList where RightID <> 0"), {});
        for (; !menus->Eof(); menus->Next()) {
            if (!session->UserRights.contains(QString::number(menus->FieldAsInteger(QStringLiteral("RightID")))))
                forbidden.insert(qint32(menus->FieldAsInteger(QStringLiteral("MenuID"))));
        }
    } catch (const ShellException &) {
        forbidden.clear();   // the menu itself tells then; nothing is hidden on a guess
    }
    return forbidden;
}

} // namespace

QString TfrmNavigate::WithoutForbiddenSteps(QString html, const QSet<qint32> &forbidden)
{
    if (forbidden.isEmpty())
        return html;
    // A step of the flow (its cell and the arrow after it) or a line of the more-list.
    static const QRegularExpression step(QStringLiteral(R"re(<td class="step"[^>]*>\s*<a href="menu:(\d+)">.*?</td>\s*(<td class="arrow">.*?</td>\s*)?)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression more(QStringLiteral(R"re(<tr>\s*<td class="more"><a href="menu:(\d+)">.*?</td>\s*</tr>\s*)re"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpression *pattern : {&step, &more}) {
        QString kept;
        qsizetype from = 0;
        for (auto it = pattern->globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            kept += QStringView(html).mid(from, match.capturedStart() - from);
            if (!forbidden.contains(match.captured(1).toInt()))
                kept += match.captured(0);
            from = match.capturedEnd();
        }
        kept += QStringView(html).mid(from);
        html = kept;
    }
    // A flow whose last shown step kept its arrow ends without one.
    static const QRegularExpression danglingArrow(QStringLiteral(R"re(<td class="arrow">[^<]*</td>\s*</tr>)re"));
    return html.replace(danglingArrow, QStringLiteral("</tr>"));
}

TfrmNavigate::TfrmNavigate(QWidget *parent) : QWidget(parent), m_browser(new TNavigateBrowser(this))
{
    static_cast<TNavigateBrowser *>(m_browser)->Filter = [forbidden = ForbiddenMenus()](const QString &html) {
        return WithoutForbiddenSteps(html, forbidden);
    };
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
