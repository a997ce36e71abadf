/*
 * Shows the session user's shops in a grid and writes changes to the G_CfgShopList table. The Ask
 * methods and ToggleLive collect input, run the matching write method inside GuardedServerCall and
 * call Reload once it has succeeded, so the grid shows what the server stored. The write methods
 * take a grid row and look up its ShopID in the loaded model, so a row number is only meaningful
 * until the next Reload. They report failure by exception; the grid's own edit path calls
 * RenameShop without the guard.
 */
#include "ShopListWidget.h"

#include "DataGrid.h"
#include "ModuleEnv.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

QString CheckedShopName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ShellException(QStringLiteral("店铺名称不能为空"));
    // Measured after trimming: 100 characters with blanks around them pass, 101 without any are
    // refused.
    if (trimmed.size() > 100)
        throw ShellException(QStringLiteral("店铺名称不能超过 100 个字符"));
    return trimmed;
}

TShopListWidget::TShopListWidget(QWidget *parent)
    : QWidget(parent),
      m_grid(new TDataGrid({{QStringLiteral("ShopID"), QStringLiteral("编号")},
                            {QStringLiteral("ShopName"), QStringLiteral("店铺名称"), true},
                            {QStringLiteral("ShopPlatform"), QStringLiteral("平台")},
                            {QStringLiteral("LiveText"), QStringLiteral("状态")}},
                           this))
{
    auto *add = new QPushButton(QStringLiteral("新增店铺"), this);
    auto *rename = new QPushButton(QStringLiteral("改名"), this);
    auto *toggle = new QPushButton(QStringLiteral("启用/停用"), this);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    add->setObjectName(QStringLiteral("btnAddShop"));
    rename->setObjectName(QStringLiteral("btnRenameShop"));
    toggle->setObjectName(QStringLiteral("btnToggleShop"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {add, rename, toggle, refresh})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_grid);

    connect(add, &QPushButton::clicked, this, &TShopListWidget::AskAddShop);
    connect(rename, &QPushButton::clicked, this, &TShopListWidget::AskRenameShop);
    connect(toggle, &QPushButton::clicked, this, &TShopListWidget::ToggleLive);
    connect(refresh, &QPushButton::clicked, this, &TShopListWidget::Reload);
    // An exception from RenameShop leaves this lambda uncaught, so true is returned only after the
    // update went through.
    m_grid->SetCellCommit([this](int row, const QString &, const QVariant &value, QString *) {
        RenameShop(row, value.toString());   // an error is shown by the grid
        return true;
    });
}

bool TShopListWidget::Reload()
{
    return GuardedServerCall(this, [this] {
        // RecFlag is selected although no grid column shows it: ToggleLive reads it back to learn
        // the current state.
        auto rows = OpenParamQuery(
            QStringLiteral("select ShopID, ShopName, ShopPlatform, RecFlag, "
                           "case when RecFlag = 1 then '启用' else '停用' end as LiveText "
                           "from G_CfgShopList where UserID = ? order by ShopID"),
            {SessionUserID()});
        m_grid->SetRows(*rows);
    });
}

qint32 TShopListWidget::ShopIdOf(int row) const
{
    return m_grid->Model()->RowValue(row, QStringLiteral("ShopID")).toInt();
}

void TShopListWidget::AddShop(const QString &name, const QString &platform)
{
    // CheckedShopName throws while the parameter list is being built, so a bad name never reaches
    // the server. An overlong platform is cut to 50 characters without a message, and a new shop
    // starts live (RecFlag 1).
    ExecParamStatement(QStringLiteral("insert into G_CfgShopList (UserID, ShopName, ShopPlatform, RecFlag) values (?, ?, ?, 1)"),
                       {SessionUserID(), CheckedShopName(name), platform.trimmed().left(50)});
}

void TShopListWidget::RenameShop(int row, const QString &name)
{
    // The UserID condition limits the update to the session user's own shops, whatever ShopID the
    // row yields.
    ExecParamStatement(QStringLiteral("update G_CfgShopList set ShopName = ? where ShopID = ? and UserID = ?"),
                       {CheckedShopName(name), ShopIdOf(row), SessionUserID()});
}

void TShopListWidget::SetShopLive(int row, bool live)
{
    ExecParamStatement(QStringLiteral("update G_CfgShopList set RecFlag = ? where ShopID = ? and UserID = ?"),
                       {live ? 1 : 0, ShopIdOf(row), SessionUserID()});
}

void TShopListWidget::AskAddShop()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("新增店铺"), QStringLiteral("店铺名称"), QLineEdit::Normal, {}, &ok);
    if (!ok)
        return;
    // Cancelling here drops the name already typed; nothing has been written yet. An empty
    // platform is accepted.
    const QString platform = QInputDialog::getText(this, QStringLiteral("新增店铺"), QStringLiteral("平台"), QLineEdit::Normal, {}, &ok);
    if (!ok)
        return;
    if (GuardedServerCall(this, [&] { AddShop(name, platform); }))
        Reload();
}

void TShopListWidget::AskRenameShop()
{
    const int row = m_grid->ChosenRow();
    // A negative row means nothing is chosen; ShopIdOf must not be asked about it.
    if (row < 0) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个店铺"));
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("店铺改名"), QStringLiteral("新名称"), QLineEdit::Normal,
                                               m_grid->CurrentValue(QStringLiteral("ShopName")).toString(), &ok);
    if (ok && GuardedServerCall(this, [&] { RenameShop(row, name); }))
        Reload();
}

void TShopListWidget::ToggleLive()
{
    const int row = m_grid->ChosenRow();
    if (row < 0) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先选择一个店铺"));
        return;
    }
    // Any value other than 1 counts as stopped, matching the case expression in Reload, so
    // toggling such a shop sets it to 1.
    const bool live = m_grid->CurrentValue(QStringLiteral("RecFlag")).toInt() == 1;
    if (GuardedServerCall(this, [&] { SetShopLive(row, !live); }))
        Reload();
}
