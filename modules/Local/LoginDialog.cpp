#include "LoginDialog.h"

#include "LoginThrottle.h"
#include "ui_LoginDialog.h"

#include <QGuiApplication>
#include <QPushButton>

TfrmLogin::TfrmLogin(Checker checker, TLoginThrottle &throttle, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()), m_checker(std::move(checker)), m_throttle(throttle)
{
    ui->setupUi(this);
    ui->edtAccount->setPlaceholderText(QStringLiteral("公司账号"));
    ui->edtUserName->setPlaceholderText(QStringLiteral("操作员名称"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TfrmLogin::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &TfrmLogin::reject);
    // The wait belongs to the names: other names typed may be tried at once.
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &TfrmLogin::FollowWait);
    connect(ui->edtAccount, &QLineEdit::textChanged, this, &TfrmLogin::FollowWait);
    connect(ui->edtUserName, &QLineEdit::textChanged, this, &TfrmLogin::FollowWait);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::SetNames(const QString &accountName, const QString &userName)
{
    ui->edtAccount->setText(accountName);
    ui->edtUserName->setText(userName);
    if (!accountName.isEmpty() && !userName.isEmpty())
        ui->edtPassword->setFocus();
    else if (!accountName.isEmpty())
        ui->edtUserName->setFocus();
    FollowWait();
}

void TfrmLogin::FixNames()
{
    setWindowTitle(QStringLiteral("解锁"));
    ui->edtAccount->setReadOnly(true);
    ui->edtUserName->setReadOnly(true);
    m_fixedAccount = AccountName();
    m_fixedUser = UserName();
    m_namesFixed = true;
    ShowMessage(QStringLiteral("系统已锁定，请输入密码解锁。"));
    ui->edtPassword->setFocus();
}

QString TfrmLogin::AccountName() const
{
    return m_namesFixed ? m_fixedAccount : ui->edtAccount->text().trimmed();
}

QString TfrmLogin::UserName() const
{
    return m_namesFixed ? m_fixedUser : ui->edtUserName->text().trimmed();
}

void TfrmLogin::accept()
{
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    if (!ok->isEnabled())
        return;   // still waiting after wrong attempts (Return in a field also lands here)
    const QString account = AccountName();
    const QString user = UserName();
    const QString password = ui->edtPassword->text();
    if (account.isEmpty() || user.isEmpty() || password.isEmpty()) {
        ShowMessage(QStringLiteral("请输入账号、操作员和密码"));
        return;
    }
    // Waits count per account and operator and outlive the dialog: an attempt made too soon
    // (other names typed meanwhile, a restart) is not checked at all.
    if (const int wait = m_throttle.WaitMs(account, user); wait > 0) {
        m_message.clear();
        HoldOff(wait);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_outcome = m_checker(account, user, password);
    QGuiApplication::restoreOverrideCursor();

    switch (m_outcome.result) {
    case TLoginOutcome::Result::Accepted:
        m_throttle.RecordSuccess(account, user);
        QDialog::accept();
        return;
    case TLoginOutcome::Result::Refused:
        m_throttle.RecordFailure(account, user);
        ui->edtPassword->clear();
        ui->edtPassword->setFocus();
        m_message = m_outcome.message;
        HoldOff(m_throttle.WaitMs(account, user));
        return;
    case TLoginOutcome::Result::ServerError:
        ShowMessage(m_outcome.message);
        return;
    }
}

void TfrmLogin::ShowMessage(const QString &message)
{
    m_message = message;
    ui->lblMessage->setText(message);
}

void TfrmLogin::HoldOff(int delayMs)
{
    QString text = m_message;
    if (delayMs > 0) {
        const QString wait = QStringLiteral("尝试次数过多，请 %1 秒后再试。").arg((delayMs + 999) / 1000);
        text = text.isEmpty() ? wait : text + u'\n' + wait;
        m_holdTimer.start(delayMs);
    } else {
        m_holdTimer.stop();
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(delayMs <= 0);
    ui->lblMessage->setText(text);
}

void TfrmLogin::FollowWait()
{
    HoldOff(m_throttle.WaitMs(AccountName(), UserName()));
}
