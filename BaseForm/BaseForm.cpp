#include "BaseForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

TfrmBase::TfrmBase(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("基窗体"));
    resize(476, 243);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The designed face; the family falls back to the desktop's own where it is not installed.
    QFont face = font();
    face.setFamilies({QStringLiteral("MS Sans Serif"), face.family()});
    face.setPixelSize(12);
    setFont(face);
    qApp->installEventFilter(this);
}

TfrmBase::~TfrmBase() = default;

void TfrmBase::InitForm() {}
void TfrmBase::FormCreate() {}

QString TfrmBase::AppendFuzzyOn(const QString &text)
{
    return text + QStringLiteral(",1 as bNeedFuzzy");
}

QString TfrmBase::AppendFuzzyOff(const QString &text)
{
    return text + QStringLiteral(",0 as bNeedFuzzy");
}

bool TfrmBase::FormKeyPreview(QKeyEvent *)
{
    return false;
}

bool TfrmBase::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // A key press travels up the parents of the focused control; preview it once, at its target.
        auto *widget = static_cast<QWidget *>(watched);
        const QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (widget == target && (widget == this || isAncestorOf(widget)))
            return FormKeyPreview(static_cast<QKeyEvent *>(event));
    }
    return QMainWindow::eventFilter(watched, event);
}
