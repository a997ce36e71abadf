/*
 * Turns the stored text of the local settings into typed values, puts them into the fields of a
 * dialog and writes them back on OK. Data makes one round: Read parses and bounds the texts, Show
 * fills the widgets, Settings collects them again and Write stores them key by key. The widgets
 * hold the only copy of the edits while the dialog is open, so Cancel leaves the store untouched.
 * The caller applies the new values itself once the dialog has returned Accepted.
 */
#include "LocalSettingsDialog.h"

#include "AppMessageBox.h"
#include "ConfigStore.h"
#include "VarnholtIntf.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// TfrmMain::ApplyLocalSettings reads several of these keys through its own literals, so a key
// renamed here must be renamed there too.
const QString kAutoLock = QStringLiteral("bAutoLock");
const QString kAutoLockTimer = QStringLiteral("AutoLockTimer");
const QString kTrayIcon = QStringLiteral("bTrayIcon");
const QString kNewTradeWarnSound = QStringLiteral("bNewTradeWarnSound");
const QString kNewTradeInterval = QStringLiteral("NewTradeInterval");
const QString kNewTradeChime = QStringLiteral("bNewTradeChime");
const QString kLocalPageSize = QStringLiteral("LocalPageSize");
const QString kPrintPreview = QStringLiteral("PrintPreview");
const QString kDefaultPrinter = QStringLiteral("DefaultPrinter");

// Read compares flags exactly, without trimming, so they must be written as precisely these two
// texts.
QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The stored number if it is a positive decimal (held within [low, high]), else the fallback.
int StoredNumber(const TConfigStore &config, const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    // Parsed as 64 bits so that a number too large for int is still bounded: "5000000000" minutes
    // becomes 1440. Text beyond 64 bits fails to parse and gives the fallback.
    const qlonglong value = config.GetLocalCfg(key).trimmed().toLongLong(&ok);
    if (!ok || value <= 0)
        return fallback;
    // Bounding comes before the cast, so the value is sure to fit an int. With the page size range
    // 5 to 1000, "3" gives 5 and "2000" gives 1000.
    return int(std::clamp<qlonglong>(value, low, high));
}

// The parent owns the box, so the dialog keeps plain pointers and deletes nothing.
QSpinBox *NewSpinBox(const QString &name, int low, int high, const QString &suffix, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);   // a typed 0 becomes the smallest
    box->setSuffix(suffix);
    return box;
}

QCheckBox *NewCheckBox(const QString &name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

// Starts from the member defaults of TLocalSettings, which serve as the fallbacks for the numbers.
TLocalSettings TLocalSettings::Read(const TConfigStore &config)
{
    const auto flag = [&config](const QString &key) { return config.GetLocalCfg(key) == QLatin1String("1"); };
    TLocalSettings settings;
    // A fallback of 0 lies below the range, so a result above 0 proves that a positive number is
    // stored. The second read then supplies the minutes to show. With bAutoLock "1" and
    // AutoLockTimer "0", the lock reads as off and the field shows 10.
    const bool lockMinutesSet = StoredNumber(config, kAutoLockTimer, kMinMinutes, kMaxMinutes, 0) > 0;
    settings.AutoLockMinutes = StoredNumber(config, kAutoLockTimer, kMinMinutes, kMaxMinutes, settings.AutoLockMinutes);
    settings.AutoLock = flag(kAutoLock) && lockMinutesSet;
    settings.TrayIcon = flag(kTrayIcon);
    const bool alertMinutesSet = StoredNumber(config, kNewTradeInterval, kMinMinutes, kMaxMinutes, 0) > 0;
    settings.NewTradeMinutes = StoredNumber(config, kNewTradeInterval, kMinMinutes, kMaxMinutes, settings.NewTradeMinutes);
    settings.NewTradeAlert = flag(kNewTradeWarnSound) && alertMinutesSet;
    // On unless the text is exactly "0", the reverse of the flag test above; the print preview
    // follows the same rule.
    settings.NewTradeChime = config.GetLocalCfg(kNewTradeChime) != QLatin1String("0");
    settings.PageSize = StoredNumber(config, kLocalPageSize, kMinPageSize, kMaxPageSize, settings.PageSize);
    settings.PrintPreview = config.GetLocalCfg(kPrintPreview) != QLatin1String("0");
    settings.DefaultPrinter = flag(kDefaultPrinter);
    return settings;
}

// Stops at the first key that fails: the later keys are not attempted, and those before it are not
// rolled back.
QString TLocalSettings::Write(const TConfigStore &config) const
{
    // Minutes are written even when their switch is off, so the number chosen is still there when
    // the operator turns it on again.
    const std::pair<QString, QString> values[] = {
        {kAutoLock, Flag(AutoLock)},
        {kAutoLockTimer, QString::number(AutoLockMinutes)},
        {kTrayIcon, Flag(TrayIcon)},
        {kNewTradeWarnSound, Flag(NewTradeAlert)},
        {kNewTradeInterval, QString::number(NewTradeMinutes)},
        {kNewTradeChime, Flag(NewTradeChime)},
        {kLocalPageSize, QString::number(PageSize)},
        {kPrintPreview, Flag(PrintPreview)},
        {kDefaultPrinter, Flag(DefaultPrinter)},
    };
    for (const auto &[key, value] : values) {
        QString error;
        // A failure may arrive as a returned text or as an exception; both become the same kind of
        // message for the caller.
        try {
            error = config.SetLocalCfg(key, value);
        } catch (const std::exception &) {
            error = ExceptionMessage(std::current_exception());
        }
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

// Keeps a reference to config for the write in accept, so the store must outlive the dialog.
TfrmLocalSettings::TfrmLocalSettings(const TConfigStore &config, QWidget *parent)
    : QDialog(parent), m_config(config)
{
    setObjectName(QStringLiteral("frmLocalSettings"));
    setWindowTitle(QStringLiteral("本机设置"));
    const QString minutes = QStringLiteral(" 分钟");

    m_autoLock = NewCheckBox(QStringLiteral("chkAutoLock"), QStringLiteral("无操作时锁定"), this);
    m_autoLockMinutes = NewSpinBox(QStringLiteral("spnAutoLockMinutes"), TLocalSettings::kMinMinutes,
                                   TLocalSettings::kMaxMinutes, minutes, this);
    m_trayIcon = NewCheckBox(QStringLiteral("chkTrayIcon"), QStringLiteral("最小化到通知区域"), this);
    m_newTradeAlert = NewCheckBox(QStringLiteral("chkNewTradeAlert"), QStringLiteral("新订单提醒"), this);
    m_newTradeMinutes = NewSpinBox(QStringLiteral("spnNewTradeMinutes"), TLocalSettings::kMinMinutes,
                                   TLocalSettings::kMaxMinutes, minutes, this);
    m_newTradeChime = NewCheckBox(QStringLiteral("chkNewTradeChime"), QStringLiteral("提醒时播放提示音"), this);
    m_pageSize = NewSpinBox(QStringLiteral("spnPageSize"), TLocalSettings::kMinPageSize, TLocalSettings::kMaxPageSize,
                            QStringLiteral(" 行"), this);
    m_printPreview = NewCheckBox(QStringLiteral("chkPrintPreview"), QStringLiteral("打印前预览"), this);
    m_defaultPrinter =
        NewCheckBox(QStringLiteral("chkDefaultPrinter"), QStringLiteral("不预览时直接用默认打印机打印"), this);
    m_trayIcon->setToolTip(QStringLiteral("桌面没有通知区域时，最小化仍是普通的最小化"));

    // Created without a parent; adding it to the outer layout below hands over its ownership.
    auto *form = new QFormLayout;
    form->addRow(m_autoLock);
    form->addRow(QStringLiteral("锁定前无操作时间："), m_autoLockMinutes);
    form->addRow(m_trayIcon);
    form->addRow(m_newTradeAlert);
    form->addRow(QStringLiteral("检查新订单间隔："), m_newTradeMinutes);
    form->addRow(m_newTradeChime);
    form->addRow(QStringLiteral("列表每页行数："), m_pageSize);
    form->addRow(m_printPreview);
    form->addRow(m_defaultPrinter);
    auto *note = new QLabel(QStringLiteral("每页行数对之后打开的列表生效。"), this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Leads to the override below, which saves first and closes only when that succeeded.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmLocalSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmLocalSettings::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // These three switches are the ones EnableDependents reads; a new switch that governs other
    // fields must be connected here as well.
    for (QCheckBox *box : {m_autoLock, m_newTradeAlert, m_printPreview})
        connect(box, &QCheckBox::toggled, this, &TfrmLocalSettings::EnableDependents);
    Show(TLocalSettings::Read(config));
}

void TfrmLocalSettings::Show(const TLocalSettings &settings)
{
    m_autoLock->setChecked(settings.AutoLock);
    m_autoLockMinutes->setValue(settings.AutoLockMinutes);
    m_trayIcon->setChecked(settings.TrayIcon);
    m_newTradeAlert->setChecked(settings.NewTradeAlert);
    m_newTradeMinutes->setValue(settings.NewTradeMinutes);
    m_newTradeChime->setChecked(settings.NewTradeChime);
    m_pageSize->setValue(settings.PageSize);
    m_printPreview->setChecked(settings.PrintPreview);
    m_defaultPrinter->setChecked(settings.DefaultPrinter);
    // Called directly because toggled fires only on a change: a box that starts unchecked and
    // stays so sends no signal, and its dependent fields would remain enabled.
    EnableDependents();
}

// Only greys the fields out. Their values stay, and Settings still collects them.
void TfrmLocalSettings::EnableDependents()
{
    m_autoLockMinutes->setEnabled(m_autoLock->isChecked());
    m_newTradeMinutes->setEnabled(m_newTradeAlert->isChecked());
    m_newTradeChime->setEnabled(m_newTradeAlert->isChecked());
    // With a preview the printer is chosen in the preview window.
    m_defaultPrinter->setEnabled(!m_printPreview->isChecked());
}

// Takes the numbers through value(), which may lag behind text still being typed; accept commits
// that text before calling this.
TLocalSettings TfrmLocalSettings::Settings() const
{
    TLocalSettings settings;
    settings.AutoLock = m_autoLock->isChecked();
    settings.AutoLockMinutes = m_autoLockMinutes->value();
    settings.TrayIcon = m_trayIcon->isChecked();
    settings.NewTradeAlert = m_newTradeAlert->isChecked();
    settings.NewTradeMinutes = m_newTradeMinutes->value();
    settings.NewTradeChime = m_newTradeChime->isChecked();
    settings.PageSize = m_pageSize->value();
    settings.PrintPreview = m_printPreview->isChecked();
    settings.DefaultPrinter = m_defaultPrinter->isChecked();
    return settings;
}

void TfrmLocalSettings::accept()
{
    // A number typed but not yet committed by the spin box counts as shown (held in range).
    for (QSpinBox *box : {m_autoLockMinutes, m_newTradeMinutes, m_pageSize})
        box->interpretText();
    const QString error = Settings().Write(m_config);
    // On failure the dialog stays open with the edits in place, so OK can be tried again.
    if (!error.isEmpty()) {
        AppMessageBox(QStringLiteral("本机设置"), QStringLiteral("本机设置未能保存：%1").arg(error), MB_OK);
        return;
    }
    // Reached only after every key was written, so the caller can take Accepted as the sign to
    // read the settings anew.
    QDialog::accept();
}
