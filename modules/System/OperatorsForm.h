#pragma once
/// \brief The account's operators: new ones, password resets, their right group, enabled or not,
/// password change due, and the rights of the groups (TOperatorAdmin does and audits each change).
#include <QList>
#include <QWidget>

class QComboBox;
class TDataGrid;

class TfrmOperators : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmOperators(QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

    // The changes behind the buttons, by operator name; a refusal is shown in a box. Each returns
    // whether the change was made (the list is then read again).
    Q_INVOKABLE bool AddOperator(const QString &name, int groupId, const QString &password, bool mustChange);
    Q_INVOKABLE bool ResetOperatorPassword(const QString &name, const QString &password);
    Q_INVOKABLE bool SetOperatorGroup(const QString &name, int groupId);
    Q_INVOKABLE bool SetOperatorEnabled(const QString &name, bool enabled);
    Q_INVOKABLE bool RequirePasswordChange(const QString &name);
    Q_INVOKABLE bool SetGroupRights(int groupId, const QString &groupName, const QList<int> &rightIds);

private:
    /// The chosen operator's name; empty (after saying so) when none is chosen or it is the
    /// signed-in operator.
    QString ChosenOther();
    template <typename Fn>
    bool Change(const QString &done, Fn &&fn);
    void OpenGroupRights();

    QComboBox *m_groups;
    TDataGrid *m_grid;
};
