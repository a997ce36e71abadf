#pragma once
/// \brief TForm_ErrorMsg: a small modal message window whose text can be copied, optionally
/// counting down in its caption and closing by itself.
#include <QDialog>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTimer;
namespace Ui {
class TForm_ErrorMsg;
}

class TForm_ErrorMsg : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_ErrorMsg(QWidget *parent = nullptr);
    ~TForm_ErrorMsg() override;

    /// Count down from 10 once shown and close at the ninth tick. Set before showing.
    bool bAutoClose = false;
    /// Seconds shown in the caption; 10 whenever the dialog shows.
    int CountDown = 10;

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *Button1 = nullptr;
    QTimer *Timer1 = nullptr;

    void Button1Click();
    void btnCopyClick();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormShow();
    void ShowCountDownCaption();

    std::unique_ptr<Ui::TForm_ErrorMsg> ui;
};

/// The dialog made at start-up beside the main window.
extern TForm_ErrorMsg *Form_ErrorMsg;
