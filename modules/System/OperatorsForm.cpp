/*
 * Lists the account's operators in a grid and changes them, or the rights of a group, from a row
 * of buttons. A click settles which operator is meant, asks for input in a modal dialog where
 * needed, and ends in one of the public change methods. These pass a TOperatorAdmin call to
 * Change, which runs it under GuardedServerCall and rereads the lists once it has succeeded. The
 * group combo box is also the store of group numbers: the dialogs and the group assignment read
 * them from its item data as the last Reload left them.
 */
#include "OperatorsForm.h"

#include "ModuleCommon.h"
#include "OperatorAdmin.h"
#include "OperatorDialogs.h"

#include "ShellException.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object name is what findChild and style sheets go by, so it stays fixed even if the caption
// is reworded. The parent owns the button.
QPushButton *Button(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// The column keys must match field names of the operator query in Reload. RecFlag is queried too
// but gets no column; the enable button reads it from the current row.
TfrmOperators::TfrmOperators(QWidget *parent)
    : QWidget(parent), m_groups(new QComboBox(this)),
      m_grid(new TDataGrid({{QStringLiteral("UserName"), QStringLiteral("操作员")},
                            {QStringLiteral("GroupName"), QStringLiteral("权限组")},
                            {QStringLiteral("StateText"), QStringLiteral("状态")},
                            {QStringLiteral("MustChangeText"), QStringLiteral("需改密码")}},
                           this))
{
    setObjectName(QStringLiteral("TfrmOperators"));
    m_groups->setObjectName(QStringLiteral("cbGroups"));
    auto *add = Button(QStringLiteral("btnNewOperator"), QStringLiteral("新建操作员"), this);
    auto *reset = Button(QStringLiteral("btnResetPassword"), QStringLiteral("重置密码"), this);
    auto *setGroup = Button(QStringLiteral("btnSetGroup"), QStringLiteral("设置权限组"), this);
    auto *toggle = Button(QStringLiteral("btnToggle"), QStringLiteral("启用/停用"), this);
    auto *mustChange = Button(QStringLiteral("btnMustChange"), QStringLiteral("要求改密码"), this);
    auto *rights = Button(QStringLiteral("btnGroupRights"), QStringLiteral("编辑权限组"), this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(add);
    bar->addWidget(reset);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("权限组"), this));
    bar->addWidget(m_groups);
    bar->addWidget(setGroup);
    bar->addWidget(toggle);
    bar->addWidget(mustChange);
    bar->addSpacing(12);
    bar->addWidget(rights);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(m_grid, 1);

    // The groups are copied out of the combo box before the dialog opens. A successful save runs
    // Reload, which clears that combo box while the dialog is still on the stack.
    connect(add, &QPushButton::clicked, this, [this] {
        QList<TRightGroup> groups;
        for (int i = 0; i < m_groups->count(); ++i)
            groups.append({m_groups->itemData(i).toInt(), m_groups->itemText(i)});
        TNewOperatorDialog dialog(groups, [this](const QString &name, qint32 groupId, const QString &password, bool mustChangeIt) {
            return AddOperator(name, groupId, password, mustChangeIt);
        }, this);
        dialog.exec();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // The name is fixed here and captured by value, so the reset applies to this operator
        // whatever happens to the grid while the dialog is open.
        const QString name = ChosenOther();
        if (name.isEmpty())
            return;
        TResetPasswordDialog dialog(name, [this, name](const QString &password) { return ResetOperatorPassword(name, password); }, this);
        dialog.exec();
    });
    connect(setGroup, &QPushButton::clicked, this, [this] {
        const QString name = ChosenOther();
        // An empty combo box has index -1, and its missing data would convert to 0, which is the
        // number of the administrators' group.
        if (!name.isEmpty() && m_groups->currentIndex() >= 0)
            SetOperatorGroup(name, m_groups->currentData().toInt());
    });
    connect(toggle, &QPushButton::clicked, this, [this] {
        // RecFlag 1 means enabled, and the button asks for the opposite: a row with 1 leads to
        // SetOperatorEnabled(name, false). The flag is the one read by the last Reload, not a
        // fresh one.
        const bool enabled = m_grid->CurrentValue(QStringLiteral("RecFlag")).toInt() == 1;
        const QString name = ChosenOther();
        if (!name.isEmpty())
            SetOperatorEnabled(name, !enabled);
    });
    connect(mustChange, &QPushButton::clicked, this, [this] {
        const QString name = ChosenOther();
        if (!name.isEmpty())
            RequirePasswordChange(name);
    });
    connect(rights, &QPushButton::clicked, this, &TfrmOperators::OpenGroupRights);
    // Comes last because it fills both the combo box and the grid. Its result is not used, so the
    // form opens even when the first read fails.
    Reload();
}

bool TfrmOperators::Reload()
{
    return GuardedServerCall(this, [this] {
        auto groups = OpenParamQuery(QStringLiteral("select GroupID, GroupName from G_CfgRightGroup where UserID = ? and RecFlag = 1 order by GroupID"),
                                     {SessionUserID()});
        // Cleared only after the group query has returned. Refilling an emptied combo box selects
        // its first entry, so an earlier choice of group does not outlast a reload.
        m_groups->clear();
        for (groups->First(); !groups->Eof(); groups->Next())
            m_groups->addItem(groups->FieldAsString(QStringLiteral("GroupName")), groups->FieldValue(QStringLiteral("GroupID")));
        // The left join keeps operators whose group is missing or switched off, with an empty
        // GroupName. For that the test on g.RecFlag must stay in the join condition; in the where
        // clause it would drop those rows. Disabled operators are listed as well, since they can
        // be enabled again here.
        auto rows = OpenParamQuery(QStringLiteral(
            "select u.OperatorID, u.UserName, u.GroupID, g.GroupName, u.RecFlag, "
            "case when u.RecFlag = 1 then '启用' else '停用' end as StateText, "
            "case when u.MustChangePwd = 1 then '是' else '否' end as MustChangeText "
            "from G_SysUser u left join G_CfgRightGroup g on g.UserID = u.UserID and g.GroupID = u.GroupID and g.RecFlag = 1 "
            "where u.UserID = ? order by u.UserName"),
                                   {SessionUserID()});
        m_grid->SetRows(*rows);
    });
}

QString TfrmOperators::ChosenOther()
{
    // Comes before the name is read, so that the user is told to choose a row instead of an empty
    // name being passed on.
    if (m_grid->ChosenRow() < 0) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个操作员"));
        return {};
    }
    const QString name = m_grid->CurrentValue(QStringLiteral("UserName")).toString();
    if (name == SessionOperatorName()) {
        // Locking oneself out (or dropping one's own rights) is done by another administrator.
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("不能修改当前登录的操作员"));
        return {};
    }
    return name;
}

template <typename Fn>
bool TfrmOperators::Change(const QString &done, Fn &&fn)
{
    // A failed call ends here, with the lists untouched and no status message.
    if (!GuardedServerCall(this, std::forward<Fn>(fn)))
        return false;
    // The result is ignored on purpose of the return value: the change has been made by now, so
    // the caller gets true even if rereading fails.
    Reload();
    ShowStatusMessage(this, done);
    return true;
}

bool TfrmOperators::AddOperator(const QString &name, int groupId, const QString &password, bool mustChange)
{
    // Capturing by reference is enough because Change runs the lambda before it returns, while the
    // parameters still exist. The same holds for the methods below.
    return Change(QStringLiteral("已新建操作员“%1”").arg(name),
                  [&] { TOperatorAdmin().CreateOperator(name, groupId, password, mustChange); });
}

bool TfrmOperators::ResetOperatorPassword(const QString &name, const QString &password)
{
    return Change(QStringLiteral("已重置“%1”的密码").arg(name), [&] { TOperatorAdmin().ResetPassword(name, password); });
}

bool TfrmOperators::SetOperatorGroup(const QString &name, int groupId)
{
    return Change(QStringLiteral("已设置“%1”的权限组").arg(name), [&] { TOperatorAdmin().SetGroup(name, groupId); });
}

bool TfrmOperators::SetOperatorEnabled(const QString &name, bool enabled)
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside an operator's
    // name is not taken for a placeholder.
    return Change(QStringLiteral("已%1“%2”").arg(enabled ? OperatorAction::Enabled : OperatorAction::Disabled, name),
                  [&] { TOperatorAdmin().SetEnabled(name, enabled); });
}

bool TfrmOperators::RequirePasswordChange(const QString &name)
{
    return Change(QStringLiteral("“%1”下次登录须修改密码").arg(name), [&] { TOperatorAdmin().RequirePasswordChange(name); });
}

bool TfrmOperators::SetGroupRights(int groupId, const QString &groupName, const QList<int> &rightIds)
{
    return Change(QStringLiteral("已保存权限组“%1”").arg(groupName),
                  [&] { TOperatorAdmin().SetGroupRights(groupId, groupName, rightIds); });
}

void TfrmOperators::OpenGroupRights()
{
    QList<TRightGroup> groups;
    QList<TGroupRightsDialog::TRight> rights;
    // Everything the dialog lists is read in one guarded call, so a refusal or a failed query
    // leads to the return below and no half-filled dialog appears.
    const bool read = GuardedServerCall(this, [&] {
        if (!TOperatorAdmin().SessionIsGroup0())
            throw ShellException(QStringLiteral("修改权限组需要权限组 0（管理员）"));
        for (int i = 0; i < m_groups->count(); ++i) {
            // Group 0 is left out, so the administrators' rights cannot be chosen for editing in
            // the dialog.
            if (m_groups->itemData(i).toInt() != 0)
                groups.append({m_groups->itemData(i).toInt(), m_groups->itemText(i)});
        }
        auto all = OpenParamQuery(QStringLiteral("select RightID, RightName from g_cfgrightList order by RightID"), {});
        for (all->First(); !all->Eof(); all->Next())
            rights.append({qint32(all->FieldAsInteger(QStringLiteral("RightID"))), all->FieldAsString(QStringLiteral("RightName"))});
    });
    if (!read)
        return;
    // Queried when the dialog asks for a group, not up front, so grants saved a moment ago are
    // seen. Only active rows with KeyValue '1' count as granted.
    const auto grantsOf = [this](qint32 groupId) {
        QList<qint32> ids;
        GuardedServerCall(this, [&] {
            auto grants = OpenParamQuery(QStringLiteral("select RightID from G_CfgRightDetail "
                                                        "where UserID = ? and GroupID = ? and KeyValue = '1' and RecFlag = 1"),
                                         {SessionUserID(), groupId});
            for (grants->First(); !grants->Eof(); grants->Next())
                ids.append(qint32(grants->FieldAsInteger(QStringLiteral("RightID"))));
        });
        return ids;
    };
    // A successful save goes through Change and so refreshes the form's combo box, which is how a
    // new group becomes available there.
    TGroupRightsDialog dialog(groups, rights, grantsOf, [this](qint32 groupId, const QString &groupName, const QList<qint32> &ids) {
        return SetGroupRights(groupId, groupName, ids);
    }, this);
    dialog.exec();
}
