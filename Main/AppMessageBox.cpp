/*
 * Shows messages and errors, through a replaceable prompt function when one is set and a
 * QMessageBox otherwise. ShowApplicationError goes through AppMessageBox too, except for the
 * reconnection message.
 */
#include "AppMessageBox.h"

#include "ErrorMsg.h"
#include "VarnholtIntf.h"

#include <QMessageBox>
#include <QPlainTextEdit>

namespace {
AppMessageBoxPrompt &Prompt()
{
    // Created on first use, so it can be set even during static initialisation.
    static AppMessageBoxPrompt prompt;
    return prompt;
}
} // namespace

void SetAppMessageBoxPrompt(AppMessageBoxPrompt prompt)
{
    Prompt() = std::move(prompt);
}

int AppMessageBox(const QString &caption, const QString &message, int buttons)
{
    const QString shownCaption = caption.isEmpty() ? kAppTitle : caption;
    if (Prompt())
        return Prompt()(shownCaption, message, buttons);

    QMessageBox box(QMessageBox::NoIcon, shownCaption, message,
                    buttons == MB_OKCANCEL ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (buttons == MB_OKCANCEL)
        box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    // With OK alone there is nothing to decline, so closing the box also answers IDOK.
    if (buttons != MB_OKCANCEL)
        return IDOK;
    return answer == QMessageBox::Ok ? IDOK : IDCANCEL;
}

void ShowApplicationError(const QString &message)
{
    // Matches the whole text only; with anything added it goes to the ordinary box.
    if (message == kReconnectFailedMessage) {
        TForm_ErrorMsg dialog;
        dialog.Memo1->setPlainText(message);
        dialog.bAutoClose = true;
        dialog.exec();
        return;
    }
    AppMessageBox(QString(), QStringLiteral("提示：") + message, MB_OK);
}
