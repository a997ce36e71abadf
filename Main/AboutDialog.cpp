/*
 * Gathers what the About dialog shows, builds the dialog and hangs its menu beside the menu bar's
 * corner button. ReadAboutFacts starts from what the session holds and adds what the data module
 * can answer; the dialog only displays the finished facts. AddHelpMenu takes a function instead of
 * facts and calls it each time the menu entry is chosen.
 */
#include "AboutDialog.h"

#include "DataModuleIntf.h"
#include "GlobalConst.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shown while the server is asked.
struct TWaitCursor
{
    // Override cursors stack, so each one set needs its own restore; the destructor does that also
    // when an exception passes.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

QString AccountName(IDataModuleIntf &dataModule, qint32 userId)
{
    TOpenSQLRequest request(QStringLiteral("select AccountName from G_Account where UserID = ?"));
    dataModule.OpenParamRequest(&request, {userId});
    // No data set or no row gives an empty name, which tells the caller to keep the number.
    return request.FDataSet && !request.FDataSet->IsEmpty()
               ? request.FDataSet->FieldAsString(QStringLiteral("AccountName"))
               : QString();
}

QLabel *FactLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text.isEmpty() ? QStringLiteral("—") : text, parent);
    label->setObjectName(QLatin1String(name));
    // As plain text a name such as "<b>A</b>" shows as typed instead of as markup.
    label->setTextFormat(Qt::PlainText);   // names come from the server
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TAboutFacts ReadAboutFacts(IDataModuleIntf *dataModule, const TGlobalConst &session)
{
    TAboutFacts facts;
    facts.Version = QStringLiteral(VARNHOLT_VERSION);
    facts.Operator = session.UserName;
    // Set first as the fallback: for user 7 the dialog shows "7" unless a name is found below.
    facts.Account = QString::number(session.UserID);
    // Without a data module Server stays empty, and FactLabel shows it as a dash.
    if (!dataModule)
        return facts;
    const TWaitCursor busy;
    try {
        facts.Server = dataModule->ServerName();
    } catch (...) {
        // The dialog still shows what the program knows by itself.
    }
    // A try block of its own, so that a failing server name does not keep the account name from
    // being read, nor the other way round.
    try {
        if (const QString name = AccountName(*dataModule, session.UserID); !name.isEmpty())
            facts.Account = name;
    } catch (...) {
        // A server without the account table: the number stands.
    }
    return facts;
}

TfrmAbout::TfrmAbout(const TAboutFacts &facts, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("VarnholtOL 进销存"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("版本："), FactLabel(facts.Version, "lblVersion", this));
    form->addRow(QStringLiteral("服务器："), FactLabel(facts.Server, "lblServer", this));
    form->addRow(QStringLiteral("账户："), FactLabel(facts.Account, "lblAccount", this));
    form->addRow(QStringLiteral("操作员："), FactLabel(facts.Operator, "lblOperator", this));
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

TfrmAbout::~TfrmAbout() = default;

void AddHelpMenu(QMenuBar &menuBar, std::function<TAboutFacts()> readFacts, QWidget *dialogParent)
{
    auto *corner = new QWidget(&menuBar);
    corner->setObjectName(QStringLiteral("pnlMenuCorner"));
    auto *row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A menu bar holds one widget per corner, so the button already there moves into the new row
    // before the corner is replaced. Call AddHelpMenu after that button has been set.
    if (QWidget *shellButton = menuBar.cornerWidget(Qt::TopRightCorner))
        row->addWidget(shellButton);
    auto *helpButton = new QToolButton(corner);
    helpButton->setObjectName(QStringLiteral("btnHelpMenu"));
    helpButton->setText(QStringLiteral("帮助"));
    helpButton->setPopupMode(QToolButton::InstantPopup);
    helpButton->setAutoRaise(true);
    // Owned by the button, because setMenu() takes no ownership.
    auto *helpMenu = new QMenu(helpButton);
    helpMenu->setObjectName(QStringLiteral("pmHelp"));
    QAction *about = helpMenu->addAction(QStringLiteral("关于"));
    about->setObjectName(QStringLiteral("actAbout"));
    helpButton->setMenu(helpMenu);
    row->addWidget(helpButton);
    menuBar.setCornerWidget(corner, Qt::TopRightCorner);
    // Queued: the dialog must not run inside the menu's own trigger.
    QObject::connect(
        about, &QAction::triggered, dialogParent,
        [readFacts = std::move(readFacts), dialogParent] {
            // The facts are read before the dialog is built, on every choice. dialogParent is also
            // the connection's context: if it is destroyed first, the queued call is dropped.
            TfrmAbout dialog(readFacts(), dialogParent);
            dialog.exec();
        },
        Qt::QueuedConnection);
}
