#pragma once
/// \brief Changes the signed-in operator's password on the server (old one checked first).
#include <QDialog>

class IServerLoginIntf;
class QLabel;
class QLineEdit;

class TChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    /// forced: the operator must change the password now (the text says so).
    TChangePasswordDialog(qint32 userID, const QString &userName, bool forced, QWidget *parent = nullptr);

    static constexpr int kMinLength = 6;

    void accept() override;

private:
    /// "" when the new password may be stored, else why not.
    QString CheckInput() const;
    /// Embedded server: checks the old password against the stored hash and stores the new
    /// one's. False when the old password is wrong.
    bool ChangeStoredHash();
    /// A server that checks logins: proves the old password by logging in with it and sets the
    /// new one as the operator's own. False when the old password is wrong.
    bool ChangeOnServer(IServerLoginIntf &server);

    qint32 m_userID;
    QString m_userName;
    QLineEdit *m_old;
    QLineEdit *m_new;
    QLineEdit *m_repeat;
    QLabel *m_message;
};
