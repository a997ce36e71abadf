#include "StartUp.h"

#include <QMainWindow>
#include <QMdiArea>

// Until the real main window lands: a plain MDI frame, so the start-up runs end to end.
void CreateMainWindows()
{
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("VarnholtOL(进销存)"));
    window->setCentralWidget(new QMdiArea);
    window->showMaximized();
}
