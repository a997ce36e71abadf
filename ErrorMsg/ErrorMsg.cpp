/*
 * Shows a fixed-size message dialog with a copy button and an optional countdown that closes it.
 * Each show that the program itself causes centres the window and goes through FormShow(), which
 * resets the counter and starts Timer1 when bAutoClose is set. The ticks then update the caption
 * until the window closes, and hiding it stops the timer.
 */
#include "ErrorMsg.h"

#include "ui_ErrorMsg.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

TForm_ErrorMsg *Form_ErrorMsg = nullptr;

namespace {
// The window the dialog centres over: the shell's main window when there is one.
QWidget *MainWindowToCentreOn()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(top) && top->isVisible())
            return top;
    }
    return nullptr;
}
} // namespace

TForm_ErrorMsg::TForm_ErrorMsg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui(new Ui::TForm_ErrorMsg)
{
    ui->setupUi(this);
    setFixedSize(400, 204);
    Memo1 = ui->Memo1;
    btnCopy = ui->btnCopy;
    Button1 = ui->Button1;
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Button1, &QPushButton::clicked, this, &TForm_ErrorMsg::Button1Click);
    connect(btnCopy, &QPushButton::clicked, this, &TForm_ErrorMsg::btnCopyClick);
    connect(Timer1, &QTimer::timeout, this, &TForm_ErrorMsg::Timer1Timer);
}

// Defaulted here because the unique_ptr must see the complete Ui::TForm_ErrorMsg, which the header
// only forward-declares.
TForm_ErrorMsg::~TForm_ErrorMsg() = default;

void TForm_ErrorMsg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show that comes from the window system, such as a restore, must neither move the dialog
    // nor restart the countdown.
    if (event->spontaneous())
        return;
    const QWidget *over = parentWidget() ? parentWidget()->window() : MainWindowToCentreOn();
    const QRect area = over ? over->frameGeometry()
                            : (screen() ? screen()->availableGeometry() : QRect(QPoint(), size()));
    // Half the dialog's size is taken off the centre: for 400 x 204 and a centre of (960, 540) it
    // moves to (761, 439).
    move(area.center() - rect().center());
    FormShow();
}

void TForm_ErrorMsg::hideEvent(QHideEvent *event)
{
    Timer1->stop();   // closed by the user before the countdown ended
    QDialog::hideEvent(event);
}

void TForm_ErrorMsg::FormShow()
{
    CountDown = 10;
    if (bAutoClose) {
        ShowCountDownCaption();
        // The caption already shows 10, so the first tick must show 9. The ninth tick shows 1,
        // brings the counter to 0 and closes.
        CountDown = 9;
        Timer1->start();
    }
    Button1->setFocus();
}

void TForm_ErrorMsg::ShowCountDownCaption()
{
    setWindowTitle(QStringLiteral("提示 自动关闭倒计时(%1)秒").arg(CountDown));
}

void TForm_ErrorMsg::Timer1Timer()
{
    ShowCountDownCaption();
    --CountDown;
    if (CountDown < 1) {
        Timer1->stop();
        close();
    }
}

void TForm_ErrorMsg::Button1Click()
{
    close();
}

void TForm_ErrorMsg::btnCopyClick()
{
    Memo1->selectAll();
    // The clipboard gets the whole text directly; the selection above only shows the user what was
    // copied.
    QApplication::clipboard()->setText(Memo1->toPlainText());
}
