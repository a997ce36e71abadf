/*
 * Runs login attempts without blocking the dialog's event loop. accept asks the throttle and runs
 * the lookup step; unless that decides the attempt, StartCheck gives prove to the global thread
 * pool. The watcher reports the end to CheckFinished on the dialog's thread, which runs the
 * completion step and passes the outcome to Conclude. m_pending exists only while a result is
 * wanted, so resetting it drops an attempt. HoldOff is the one place that enables OK again, and it
 * looks at both the wait and m_pending.
 */
#include "LoginDialog.h"

#include "LoginThrottle.h"
#include "ShellException.h"
#include "ui_LoginDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>

/// An attempt between its lookup and its completion; the wait cursor lasts as long as it does.
struct TfrmLogin::PendingCheck
{
    PendingCheck(QString accountName, QString userName, TLoginLookup stored)
        : account(std::move(accountName)), user(std::move(userName)), lookup(std::move(stored))
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~PendingCheck() { QGuiApplication::restoreOverrideCursor(); }
    // Override cursors form a stack, so each one set needs exactly one restore; a copy would
    // restore twice.
    PendingCheck(const PendingCheck &) = delete;
    PendingCheck &operator=(const PendingCheck &) = delete;

    QString account;
    QString user;
    TLoginLookup lookup;
};

// throttle is kept by reference and must outlive the dialog.
TfrmLogin::TfrmLogin(Steps steps, TLoginThrottle &throttle, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLogin>()), m_steps(std::move(steps)), m_throttle(throttle)
{
    ui->setupUi(this);
    ui->edtAccount->setPlaceholderText(QStringLiteral("公司账号"));
    ui->edtUserName->setPlaceholderText(QStringLiteral("操作员名称"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TfrmLogin::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &TfrmLogin::reject);
    connect(&m_checkWatcher, &QFutureWatcherBase::finished, this, &TfrmLogin::CheckFinished);
    // The wait belongs to the names: other names typed may be tried at once.
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &TfrmLogin::FollowWait);
    connect(ui->edtAccount, &QLineEdit::textChanged, this, &TfrmLogin::FollowWait);
    connect(ui->edtUserName, &QLineEdit::textChanged, this, &TfrmLogin::FollowWait);
}

// A check still running keeps only copies of the password and the hash; its result is dropped.
TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::SetNames(const QString &accountName, const QString &userName)
{
    ui->edtAccount->setText(accountName);
    ui->edtUserName->setText(userName);
    if (!accountName.isEmpty() && !userName.isEmpty())
        ui->edtPassword->setFocus();
    else if (!accountName.isEmpty())
        ui->edtUserName->setFocus();
    // Needed even after setText, which emits textChanged only when the text differs.
    FollowWait();
}

void TfrmLogin::FixNames()
{
    setWindowTitle(QStringLiteral("解锁"));
    ui->edtAccount->setReadOnly(true);
    ui->edtUserName->setReadOnly(true);
    // Read before m_namesFixed is set: afterwards AccountName and UserName return these members,
    // which would still be empty. For the same reason SetNames has to come before FixNames.
    m_fixedAccount = AccountName();
    m_fixedUser = UserName();
    m_namesFixed = true;
    // The names are not to be edited, so they are shown as text, not as fields.
    ShowAsText(ui->lblAccount, ui->edtAccount, QStringLiteral("lblFixedAccount"));
    ShowAsText(ui->lblUserName, ui->edtUserName, QStringLiteral("lblFixedUserName"));
    // Kept apart from the message line, which the attempts overwrite.
    auto *note = new QLabel(QStringLiteral("系统已锁定，请输入密码解锁。取消将退出程序。"), this);
    note->setObjectName(QStringLiteral("lblLockNote"));
    note->setWordWrap(true);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->lblMessage), note);
    ui->edtPassword->setFocus();
}

void TfrmLogin::ShowAsText(QLabel *caption, QLineEdit *field, const QString &objectName)
{
    auto *text = new QLabel(field->text(), this);
    text->setObjectName(objectName);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // replaceWidget hands back the old layout item, which the caller owns. Deleting it does not
    // delete the field, which stays a child of the dialog.
    delete ui->formLayout->replaceWidget(field, text);
    field->hide();
    // Otherwise the caption's shortcut would still point to the hidden field.
    caption->setBuddy(nullptr);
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
    if (Checking() || !ok->isEnabled())
        return;   // a check runs, or still waiting after wrong attempts (Return in a field also lands here)
    // Read once, so that the throttle, the lookup and the recorded result all concern the same
    // names. The password is not trimmed, as spaces may belong to it.
    const QString account = AccountName();
    const QString user = UserName();
    const QString password = ui->edtPassword->text();
    // Missing input is not an attempt: nothing is looked up or counted as a failure.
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
    TLoginLookup lookup = m_steps.lookup(account, user);
    if (lookup.decided) {
        // The completion step runs for decided attempts too, because the caller's step may log the
        // refusal. The empty proof is not read for them.
        m_outcome = m_steps.complete(lookup, TLoginProof());
        Conclude(account, user);
        return;
    }
    StartCheck(account, user, password, std::move(lookup));
}

void TfrmLogin::reject()
{
    if (Checking()) {
        // Also restores the cursor. It has to precede FollowWait, since HoldOff keeps OK disabled
        // while m_pending is set.
        m_pending.reset();   // the attempt is dropped: its late result changes nothing
        LockInput(false);
        FollowWait();
    }
    QDialog::reject();
}

void TfrmLogin::StartCheck(const QString &account, const QString &user, const QString &password, TLoginLookup lookup)
{
    // Copied before lookup is moved into the pending attempt.
    const std::function<TLoginProof(const QString &)> prove = lookup.prove;
    m_pending = std::make_unique<PendingCheck>(account, user, std::move(lookup));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    LockInput(true);

    // Shared: the pool's tasks must be copyable.
    auto promise = std::make_shared<QPromise<TLoginProof>>();
    // Watching a new future ends the watch on the earlier one, so the late end of a dropped
    // attempt is not taken for this one.
    m_checkWatcher.setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, password, prove] {
        try {
            promise->addResult(prove(password));
        } catch (...) {
            // Stored in the future and thrown again by result() in CheckFinished. finish follows
            // on both paths, as it is what wakes the watcher.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

void TfrmLogin::CheckFinished()
{
    if (!m_pending)
        return;   // dropped when the dialog was closed
    // Taken out of the member first, so Checking() is false when Conclude decides about OK. The
    // local object keeps the wait cursor until the completion is done.
    const std::unique_ptr<PendingCheck> pending = std::move(m_pending);
    LockInput(false);
    try {
        m_outcome = m_steps.complete(pending->lookup, m_checkWatcher.result());
    } catch (...) {
        m_outcome = TLoginOutcome();
        m_outcome.result = TLoginOutcome::Result::ServerError;
        m_outcome.message = ExceptionMessage(std::current_exception());
    }
    Conclude(pending->account, pending->user);
}

void TfrmLogin::LockInput(bool locked)
{
    ui->edtAccount->setReadOnly(locked || m_namesFixed);
    ui->edtUserName->setReadOnly(locked || m_namesFixed);
    ui->edtPassword->setReadOnly(locked);
}

void TfrmLogin::Conclude(const QString &account, const QString &user)
{
    switch (m_outcome.result) {
    case TLoginOutcome::Result::Accepted:
        m_throttle.RecordSuccess(account, user);
        // The base class is named because this class's own accept would start another attempt.
        QDialog::accept();
        return;
    case TLoginOutcome::Result::Refused:
        // Recorded before WaitMs is asked below, so the wait already includes this failure.
        m_throttle.RecordFailure(account, user);
        ui->edtPassword->clear();
        ui->edtPassword->setFocus();
        m_message = m_outcome.message;
        HoldOff(m_throttle.WaitMs(account, user));
        return;
    // Says nothing about the password, so it is not counted as a failure and the typed password
    // stays for another try.
    case TLoginOutcome::Result::ServerError:
        m_message = m_outcome.message;
        FollowWait();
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
        // Rounded up, so a wait is never announced as 0 seconds: 1 ms shows 1, 1500 ms shows 2.
        const QString wait = QStringLiteral("尝试次数过多，请 %1 秒后再试。").arg((delayMs + 999) / 1000);
        text = text.isEmpty() ? wait : text + u'\n' + wait;
        m_holdTimer.start(delayMs);
    } else {
        m_holdTimer.stop();
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(delayMs <= 0 && !Checking());
    ui->lblMessage->setText(text);
}

void TfrmLogin::FollowWait()
{
    // Asks the throttle again each time, so when the timer ends while a wait remains for the names
    // now shown, it is simply started anew.
    HoldOff(m_throttle.WaitMs(AccountName(), UserName()));
}
