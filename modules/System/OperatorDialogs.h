#pragma once
/// \brief The input dialogs of 子账号授权: new operator, password reset, a group's rights.
///
/// Each hands what was typed to its save function on OK and closes only when that succeeds, so a
/// refusal (shown by the save function) leaves the input for another try.
#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

/// A right group of the account, as the dialogs list them.
struct TRightGroup
{
    qint32 Id = 0;
    QString Name;
};

class TNewOperatorDialog : public QDialog
{
    Q_OBJECT
public:
    using TSave = std::function<bool(const QString &name, qint32 groupId, const QString &password, bool mustChange)>;
    TNewOperatorDialog(const QList<TRightGroup> &groups, TSave save, QWidget *parent = nullptr);
    void accept() override;

private:
    TSave m_save;
    QLineEdit *m_name;
    QComboBox *m_group;
    QLineEdit *m_password;
    QLineEdit *m_repeat;
    QCheckBox *m_mustChange;
    QLabel *m_message;
};

class TResetPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    using TSave = std::function<bool(const QString &password)>;
    TResetPasswordDialog(const QString &operatorName, TSave save, QWidget *parent = nullptr);
    void accept() override;

private:
    TSave m_save;
    QLineEdit *m_password;
    QLineEdit *m_repeat;
    QLabel *m_message;
};

class TGroupRightsDialog : public QDialog
{
    Q_OBJECT
public:
    /// A right as the list shows it; Granted per group is read when a group is chosen.
    struct TRight
    {
        qint32 Id = 0;
        QString Name;
    };
    using TSave = std::function<bool(qint32 groupId, const QString &groupName, const QList<qint32> &rightIds)>;
    using TGrantsOf = std::function<QList<qint32>(qint32 groupId)>;
    /// groups: the account's groups other than 0; a new one takes the next free number.
    TGroupRightsDialog(const QList<TRightGroup> &groups, const QList<TRight> &rights, TGrantsOf grantsOf, TSave save,
                       QWidget *parent = nullptr);
    void accept() override;

private:
    void ShowGroup();

    QList<TRightGroup> m_groups;
    TGrantsOf m_grantsOf;
    TSave m_save;
    QComboBox *m_group;
    QSpinBox *m_groupId;
    QLineEdit *m_groupName;
    QListWidget *m_rights;
};

/// "" when password and its repetition may be used, else why not.
QString PasswordInputProblem(const QString &password, const QString &repeat);
