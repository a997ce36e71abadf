/*
 * Collects the input for a new operator, a password reset and the rights of a group. The dialogs
 * store nothing themselves: OK leads to the overridden accept, which hands the input to the save
 * callback given at construction and closes the dialog only when that returns true. After a
 * refusal the dialog stays open with its input. The two password dialogs check their fields first
 * and show a problem in a message label, while the group dialog leaves checking to the callback.
 */
#include "OperatorDialogs.h"

#include "ChangePasswordDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *MessageLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lblMessage"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    return label;
}

QLineEdit *PasswordEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QDialogButtonBox *OkCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // QDialog::accept is virtual, so this connection runs the override of the dialog at hand, and
    // OK does not close it before the save has succeeded.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// Returns the first problem found; an empty text is the callers' go-ahead to save. Length comes
// first, so a password that is too short is reported as such even when the repeat differs too.
QString PasswordInputProblem(const QString &password, const QString &repeat)
{
    if (password.size() < TChangePasswordDialog::kMinLength)
        return QStringLiteral("密码至少需要 %1 个字符").arg(TChangePasswordDialog::kMinLength);
    if (password != repeat)
        return QStringLiteral("两次输入的密码不一致");
    return {};
}

TNewOperatorDialog::TNewOperatorDialog(const QList<TRightGroup> &groups, TSave save, QWidget *parent)
    : QDialog(parent), m_save(std::move(save)), m_name(new QLineEdit(this)), m_group(new QComboBox(this)),
      m_password(PasswordEdit(QStringLiteral("edtPassword"), this)), m_repeat(PasswordEdit(QStringLiteral("edtRepeatPassword"), this)),
      m_mustChange(new QCheckBox(QStringLiteral("首次登录须修改密码"), this)), m_message(MessageLabel(this))
{
    setObjectName(QStringLiteral("TNewOperatorDialog"));
    setWindowTitle(QStringLiteral("新建操作员"));
    m_name->setObjectName(QStringLiteral("edtName"));
    // Equals TOperatorAdmin::kMaxNameLength; the two have to change together, or the field would
    // admit names that the embedded path refuses.
    m_name->setMaxLength(50);
    m_group->setObjectName(QStringLiteral("cbGroup"));
    // The id is stored as item data, and accept reads it back from there, so groups with equal
    // names stay distinct.
    for (const TRightGroup &group : groups)
        m_group->addItem(group.Name, group.Id);
    m_mustChange->setObjectName(QStringLiteral("chkMustChange"));
    m_mustChange->setChecked(true);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("操作员"), m_name);
    form->addRow(QStringLiteral("权限组"), m_group);
    form->addRow(QStringLiteral("密码"), m_password);
    form->addRow(QStringLiteral("确认密码"), m_repeat);
    form->addRow(QString(), m_mustChange);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(OkCancel(this));
}

void TNewOperatorDialog::accept()
{
    // The checks run from the top field down and stop at the first problem. The index is below 0
    // when the list of groups was empty, and no group id could be read then.
    const QString problem = m_name->text().trimmed().isEmpty() ? QStringLiteral("请输入操作员名称")
                            : m_group->currentIndex() < 0     ? QStringLiteral("请选择权限组")
                                                              : PasswordInputProblem(m_password->text(), m_repeat->text());
    // Set on each try, so an empty problem also clears the message of the attempt before.
    m_message->setText(problem);
    // A refusal of the save was shown by it; the input stays for another try.
    if (problem.isEmpty() && m_save(m_name->text().trimmed(), m_group->currentData().toInt(), m_password->text(), m_mustChange->isChecked()))
        QDialog::accept();
}

TResetPasswordDialog::TResetPasswordDialog(const QString &operatorName, TSave save, QWidget *parent)
    : QDialog(parent), m_save(std::move(save)), m_password(PasswordEdit(QStringLiteral("edtPassword"), this)),
      m_repeat(PasswordEdit(QStringLiteral("edtRepeatPassword"), this)), m_message(MessageLabel(this))
{
    setObjectName(QStringLiteral("TResetPasswordDialog"));
    setWindowTitle(QStringLiteral("重置密码"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("操作员"), new QLabel(operatorName, this));
    form->addRow(QStringLiteral("新密码"), m_password);
    form->addRow(QStringLiteral("确认新密码"), m_repeat);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("操作员下次登录时须修改此密码；其正在运行的程序将被迫退出。"), this));
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(OkCancel(this));
}

void TResetPasswordDialog::accept()
{
    const QString problem = PasswordInputProblem(m_password->text(), m_repeat->text());
    m_message->setText(problem);
    // The short circuit keeps the callback from seeing a password that failed the check.
    if (problem.isEmpty() && m_save(m_password->text()))
        QDialog::accept();
}

TGroupRightsDialog::TGroupRightsDialog(const QList<TRightGroup> &groups, const QList<TRight> &rights, TGrantsOf grantsOf,
                                       TSave save, QWidget *parent)
    : QDialog(parent), m_groups(groups), m_grantsOf(std::move(grantsOf)), m_save(std::move(save)), m_group(new QComboBox(this)),
      m_groupId(new QSpinBox(this)), m_groupName(new QLineEdit(this)), m_rights(new QListWidget(this))
{
    setObjectName(QStringLiteral("TGroupRightsDialog"));
    setWindowTitle(QStringLiteral("编辑权限组"));
    m_group->setObjectName(QStringLiteral("cbGroup"));
    m_groupId->setObjectName(QStringLiteral("spnGroupID"));
    m_groupName->setObjectName(QStringLiteral("edtGroupName"));
    m_groupName->setMaxLength(50);
    m_rights->setObjectName(QStringLiteral("lstRights"));
    qint32 nextId = 1;
    // nextId ends up one above the highest id: groups 1, 2 and 5 give 6, leaving the gap unused,
    // and an empty list gives 1.
    for (const TRightGroup &group : groups) {
        m_group->addItem(QStringLiteral("%1 %2").arg(group.Id).arg(group.Name), group.Id);
        nextId = std::max(nextId, group.Id + 1);
    }
    // The negative id marks the entry for a new group; ShowGroup tells it from real groups by the
    // sign.
    m_group->addItem(QStringLiteral("新建权限组"), -1);
    // The range has to come before the value, because QSpinBox limits a value to its range and
    // stops at 99 by default.
    m_groupId->setRange(1, 9999);
    m_groupId->setValue(nextId);
    for (const TRight &right : rights) {
        auto *item = new QListWidgetItem(QStringLiteral("%1 %2").arg(right.Id).arg(right.Name), m_rights);
        item->setData(Qt::UserRole, right.Id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so it is set here even though
        // ShowGroup sets it again.
        item->setCheckState(Qt::Unchecked);
    }
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("权限组"), m_group);
    form->addRow(QStringLiteral("编号"), m_groupId);
    form->addRow(QStringLiteral("名称"), m_groupName);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("权限组 0（管理员）拥有全部权限，不在此编辑。"), this));
    layout->addLayout(form);
    layout->addWidget(m_rights, 1);
    layout->addWidget(OkCancel(this));
    // Connected after the items are in, because the first addItem already changes the current
    // index and would run ShowGroup with the rights list still empty. The direct call below fills
    // the first view instead.
    connect(m_group, &QComboBox::currentIndexChanged, this, &TGroupRightsDialog::ShowGroup);
    ShowGroup();
}

// Runs at each choice of a group and resets the name and all check marks, so edits not yet saved
// are replaced.
void TGroupRightsDialog::ShowGroup()
{
    const qint32 id = m_group->currentData().toInt();
    const bool isNew = id < 0;
    // The number can be edited only for a new group; for an existing one it decides which group
    // the save changes.
    m_groupId->setEnabled(isNew);
    QList<qint32> granted;
    if (!isNew) {
        m_groupId->setValue(id);
        const auto found = std::find_if(m_groups.cbegin(), m_groups.cend(), [id](const TRightGroup &g) { return g.Id == id; });
        m_groupName->setText(found == m_groups.cend() ? QString() : found->Name);
        granted = m_grantsOf(id);
    } else {
        m_groupName->clear();
    }
    // For a new group granted is still empty, so this loop clears the marks left by the group
    // shown before.
    for (int row = 0; row < m_rights->count(); ++row) {
        QListWidgetItem *item = m_rights->item(row);
        item->setCheckState(granted.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Sends the full set of checked rights, not the changes, which is the form SetGroupRights takes.
// The group number comes from the spin box, which ShowGroup has set to the id of an existing
// group.
void TGroupRightsDialog::accept()
{
    QList<qint32> rightIds;
    for (int row = 0; row < m_rights->count(); ++row) {
        if (m_rights->item(row)->checkState() == Qt::Checked)
            rightIds.append(m_rights->item(row)->data(Qt::UserRole).toInt());
    }
    if (m_save(m_groupId->value(), m_groupName->text().trimmed(), rightIds))
        QDialog::accept();
}
