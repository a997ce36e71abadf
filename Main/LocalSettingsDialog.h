#pragma once
/// \brief 本机设置: the local settings of this installation (LocalCfg in config.db) that the
/// program reads, edited in one dialog: idle lock, notification area, new-order alert and its
/// sound, page size, print preview and printing to the default printer.
///
/// TLocalSettings reads and writes them as the program reads them (flags "1"/"0", minutes and
/// rows as decimal numbers); the dialog edits one within the ranges below.
#include <QDialog>
#include <QString>

class QCheckBox;
class QSpinBox;
class TConfigStore;

struct TLocalSettings
{
    static constexpr int kMinMinutes = 1;
    static constexpr int kMaxMinutes = 1440;   ///< one day
    static constexpr int kMinPageSize = 5;
    static constexpr int kMaxPageSize = 1000;

    bool AutoLock = false;           ///< bAutoLock, on only with positive AutoLockTimer
    int AutoLockMinutes = 10;        ///< AutoLockTimer
    bool TrayIcon = false;           ///< bTrayIcon
    bool NewTradeAlert = false;      ///< bNewTradeWarnSound, on only with positive NewTradeInterval
    int NewTradeMinutes = 5;         ///< NewTradeInterval
    bool NewTradeChime = true;       ///< bNewTradeChime
    int PageSize = 30;               ///< LocalPageSize
    bool PrintPreview = true;        ///< PrintPreview
    bool DefaultPrinter = false;     ///< DefaultPrinter

    /// The settings as the program reads them; a number out of range is brought into it, one
    /// that is missing or not a positive number gives the default.
    static TLocalSettings Read(const TConfigStore &config);
    /// Writes every key; "" on success, else the engine's message of the first write that failed.
    QString Write(const TConfigStore &config) const;
};

class TfrmLocalSettings final : public QDialog
{
    Q_OBJECT
public:
    /// Shows settings; OK writes them to config and closes, unless a write fails (then it says
    /// why and stays open).
    TfrmLocalSettings(const TConfigStore &config, QWidget *parent = nullptr);

    /// What the fields hold now.
    TLocalSettings Settings() const;

    void accept() override;

private:
    void Show(const TLocalSettings &settings);
    void EnableDependents();

    const TConfigStore &m_config;
    QCheckBox *m_autoLock;
    QSpinBox *m_autoLockMinutes;
    QCheckBox *m_trayIcon;
    QCheckBox *m_newTradeAlert;
    QSpinBox *m_newTradeMinutes;
    QCheckBox *m_newTradeChime;
    QSpinBox *m_pageSize;
    QCheckBox *m_printPreview;
    QCheckBox *m_defaultPrinter;
};
