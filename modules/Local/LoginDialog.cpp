#include "LoginDialog.h"

#include "ui_LoginDialog.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

TfrmLogin::TfrmLogin(Checker checker, int &failures, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()), m_checker(std::move(checker)), m_failures(failures)
{
    ui->setupUi(this);
    ui->edtAccount->setPlaceholderText(QStringLiteral("公司账号"));
    ui->edtUserName->setPlaceholderText(QStringLiteral("操作员名称"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TfrmLogin::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &TfrmLogin::reject);
    HoldOff(LoginRetryDelayMs(m_failures));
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
}

void TfrmLogin::FixNames()
{
    setWindowTitle(QStringLiteral("解锁"));
    ui->edtAccount->setReadOnly(true);
    ui->edtUserName->setReadOnly(true);
    ui->lblMessage->setText(QStringLiteral("系统已锁定，请输入密码解锁。"));
    ui->edtPassword->setFocus();
}

QString TfrmLogin::AccountName() const
{
    return ui->edtAccount->text().trimmed();
}

void TfrmLogin::accept()
{
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    if (!ok->isEnabled())
        return;   // still waiting after wrong attempts (Return in a field also lands here)
    const QString account = AccountName();
    const QString user = ui->edtUserName->text().trimmed();
    const QString password = ui->edtPassword->text();
    if (account.isEmpty() || user.isEmpty() || password.isEmpty()) {
        ui->lblMessage->setText(QStringLiteral("请输入账号、操作员和密码"));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_outcome = m_checker(account, user, password);
    QGuiApplication::restoreOverrideCursor();

    switch (m_outcome.result) {
    case TLoginOutcome::Result::Accepted:
        m_failures = 0;
        QDialog::accept();
        return;
    case TLoginOutcome::Result::Refused:
        ++m_failures;
        ui->edtPassword->clear();
        ui->edtPassword->setFocus();
        ui->lblMessage->setText(m_outcome.message);
        HoldOff(LoginRetryDelayMs(m_failures));
        return;
    case TLoginOutcome::Result::ServerError:
        ui->lblMessage->setText(m_outcome.message);
        return;
    }
}

void TfrmLogin::HoldOff(int delayMs)
{
    if (delayMs <= 0)
        return;
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    ui->lblMessage->setText(ui->lblMessage->text() + QStringLiteral("\n尝试次数过多，请 %1 秒后再试。").arg((delayMs + 999) / 1000));
    QTimer::singleShot(delayMs, ok, [ok] { ok->setEnabled(true); });
}
