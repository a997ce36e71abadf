#include "OperatorsForm.h"

#include "ModuleCommon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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
    auto *setGroup = new QPushButton(QStringLiteral("设置权限组"), this);
    auto *toggle = new QPushButton(QStringLiteral("启用/停用"), this);
    auto *mustChange = new QPushButton(QStringLiteral("要求改密码"), this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("权限组"), this));
    bar->addWidget(m_groups);
    bar->addWidget(setGroup);
    bar->addWidget(toggle);
    bar->addWidget(mustChange);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(m_grid, 1);

    connect(setGroup, &QPushButton::clicked, this, [this] {
        if (m_groups->currentIndex() >= 0)
            UpdateSelected(QStringLiteral("update G_SysUser set GroupID = ? where OperatorID = ? and UserID = ?"), m_groups->currentData());
    });
    connect(toggle, &QPushButton::clicked, this, [this] {
        const bool enabled = m_grid->CurrentValue(QStringLiteral("RecFlag")).toInt() == 1;
        UpdateSelected(QStringLiteral("update G_SysUser set RecFlag = ? where OperatorID = ? and UserID = ?"), enabled ? 0 : 1);
    });
    connect(mustChange, &QPushButton::clicked, this, [this] {
        UpdateSelected(QStringLiteral("update G_SysUser set MustChangePwd = ? where OperatorID = ? and UserID = ?"), 1);
    });
    Reload();
}

bool TfrmOperators::Reload()
{
    return GuardedServerCall(this, [this] {
        auto groups = OpenParamQuery(QStringLiteral("select GroupID, GroupName from G_CfgRightGroup where UserID = ? and RecFlag = 1 order by GroupID"),
                                     {SessionUserID()});
        m_groups->clear();
        for (groups->First(); !groups->Eof(); groups->Next())
            m_groups->addItem(groups->FieldAsString(QStringLiteral("GroupName")), groups->FieldValue(QStringLiteral("GroupID")));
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

void TfrmOperators::UpdateSelected(const QString &sql, const QVariant &value)
{
    const int row = m_grid->ChosenRow();
    if (row < 0) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个操作员"));
        return;
    }
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    if (session && m_grid->CurrentValue(QStringLiteral("UserName")).toString() == session->UserName) {
        // Locking oneself out (or dropping one's own rights) is done by another administrator.
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("不能修改当前登录的操作员"));
        return;
    }
    if (GuardedServerCall(this, [&] { ExecParamStatement(sql, {value, m_grid->CurrentValue(QStringLiteral("OperatorID")), SessionUserID()}); }))
        Reload();
}
