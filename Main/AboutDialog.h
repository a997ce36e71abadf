#pragma once
/// \brief 帮助 → 关于: the program's version and what the session runs on (server, account,
/// operator), so that an operator can tell support exactly that.
#include <QDialog>
#include <QString>
#include <functional>

class IDataModuleIntf;
class QMenuBar;
struct TGlobalConst;

struct TAboutFacts
{
    QString Version;    ///< the program's version, "1.0.0"
    QString Server;     ///< the data module's ServerName(), empty when it cannot say
    QString Account;    ///< the account's name, or its number when the server does not give it
    QString Operator;
};

/// The facts of the running session; a server that cannot answer leaves what it would have said.
TAboutFacts ReadAboutFacts(IDataModuleIntf *dataModule, const TGlobalConst &session);

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(const TAboutFacts &facts, QWidget *parent = nullptr);
    ~TfrmAbout() override;
};

/// Puts a 帮助 button with 关于 beside the shell's own button in the menu bar's right corner.
/// The facts are read when 关于 is chosen, so they name the session of that moment.
void AddHelpMenu(QMenuBar &menuBar, std::function<TAboutFacts()> readFacts, QWidget *dialogParent);
