/*
 * Collects the old and new password, checks the input locally, then changes the password by one of
 * two routes. accept() picks the route: a data module that checks logins itself gets a login with
 * the old password followed by a password change, and otherwise the hash in G_SysUser is verified
 * and replaced. Both routes clear MustChangePwd and return false when the old password is not
 * accepted. The dialog closes as accepted only after success; every failure is shown in m_message
 * and leaves it open.
 */
#include "ChangePasswordDialog.h"

#include "ModuleEnv.h"
#include "PasswordHash.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

/// The wait cursor while the dialog waits for the server.
class TWaitCursor
{
public:
    // Override cursors form a stack, so each set needs exactly one restore; the destructor
    // provides it on early returns and exceptions too.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace

TChangePasswordDialog::TChangePasswordDialog(qint32 userID, const QString &userName, bool forced, QWidget *parent)
    : QDialog(parent), m_userID(userID), m_userName(userName), m_old(new QLineEdit(this)), m_new(new QLineEdit(this)),
      m_repeat(new QLineEdit(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("TChangePasswordDialog"));
    setWindowTitle(QStringLiteral("修改密码"));
    m_old->setObjectName(QStringLiteral("edtOldPassword"));
    m_new->setObjectName(QStringLiteral("edtNewPassword"));
    m_repeat->setObjectName(QStringLiteral("edtRepeatPassword"));
    m_message->setObjectName(QStringLiteral("lblMessage"));
    for (QLineEdit *edit : {m_old, m_new, m_repeat})
        edit->setEchoMode(QLineEdit::Password);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));

    auto *layout = new QVBoxLayout(this);
    // forced adds just this notice. Cancel still rejects the dialog, so the caller learns from the
    // dialog's result whether the change was made.
    if (forced)
        layout->addWidget(new QLabel(QStringLiteral("您的密码需要修改后才能继续使用。"), this));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("操作员"), new QLabel(userName, this));
    form->addRow(QStringLiteral("原密码"), m_old);
    form->addRow(QStringLiteral("新密码"), m_new);
    form->addRow(QStringLiteral("确认新密码"), m_repeat);
    layout->addLayout(form);
    layout->addWidget(m_message);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TChangePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TChangePasswordDialog::reject);
}

// The first rule broken decides the message. Length is counted in UTF-16 units, not bytes, so six
// Chinese characters from the basic plane satisfy a minimum of 6.
QString TChangePasswordDialog::CheckInput() const
{
    if (m_new->text().size() < kMinLength)
        return QStringLiteral("新密码至少需要 %1 个字符").arg(kMinLength);
    if (m_new->text() != m_repeat->text())
        return QStringLiteral("两次输入的新密码不一致");
    if (m_new->text() == m_old->text())
        return QStringLiteral("新密码不能与原密码相同");
    return {};
}

void TChangePasswordDialog::accept()
{
    const QString problem = CheckInput();
    if (!problem.isEmpty()) {
        m_message->setText(problem);
        return;
    }
    try {
        // The cast gives null for a missing data module as well as for one without this interface;
        // both cases fall through to the stored hash.
        auto *server = dynamic_cast<IServerLoginIntf *>(ModuleEnv().DataModule);
        const bool changed = server && server->ServerChecksLogin() ? ChangeOnServer(*server) : ChangeStoredHash();
        if (!changed) {
            m_message->setText(QStringLiteral("原密码不正确"));
            m_old->clear();
            m_old->setFocus();
            return;
        }
    } catch (...) {
        // Exceptions stop here and become text, because accept() runs from a button's signal and
        // Qt's event loop does not support exceptions passing through it.
        m_message->setText(QStringLiteral("保存失败：") + ExceptionMessage(std::current_exception()));
        return;
    }
    QDialog::accept();
}

bool TChangePasswordDialog::ChangeStoredHash()
{
    auto rows = OpenParamQuery(QStringLiteral("select PwdHash from G_SysUser where UserID = ? and UserName = ? and RecFlag = 1"),
                               {m_userID, m_userName});
    // IsEmpty is tested first because there is no hash to read without a row. An unknown or
    // inactive operator is thus reported just like a wrong password.
    if (rows->IsEmpty() || !VerifyPassword(m_old->text(), rows->FieldAsString(QStringLiteral("PwdHash"))))
        return false;
    // Hash and flag are written in one statement, so neither can change without the other.
    ExecParamStatement(QStringLiteral("update G_SysUser set PwdHash = ?, MustChangePwd = 0 where UserID = ? and UserName = ? and RecFlag = 1"),
                       {HashPassword(m_new->text()), m_userID, m_userName});
    return true;
}

bool TChangePasswordDialog::ChangeOnServer(IServerLoginIntf &server)
{
    // The old password is proved by logging in with it; the server holds no hash we could read.
    const TWaitCursor busy;
    // The login needs the account's name, while the dialog knows only its UserID.
    auto account = OpenParamQuery(QStringLiteral("select AccountName from G_Account where UserID = ?"), {m_userID});
    if (account->IsEmpty())
        return false;
    QByteArray oldPassword = m_old->text().toUtf8();
    const bool oldIsRight = server.Connect(account->FieldAsString(QStringLiteral("AccountName")), m_userName, oldPassword) != nullptr;
    oldPassword.fill('\0');
    if (!oldIsRight)
        return false;
    QByteArray newPassword = m_new->text().toUtf8();
    // The UTF-8 copy is overwritten on both paths, before the exception travels on or right after
    // the call.
    try {
        server.ChangeOwnPassword(newPassword);
    } catch (...) {
        newPassword.fill('\0');
        throw;
    }
    newPassword.fill('\0');
    // Runs only once the server has taken the new password, so a refused change leaves the flag as
    // it was.
    ExecParamStatement(QStringLiteral("update G_SysUser set MustChangePwd = 0 where UserID = ? and UserName = ? and RecFlag = 1"),
                       {m_userID, m_userName});
    return true;
}
