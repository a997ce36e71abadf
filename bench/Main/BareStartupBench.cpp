// Baseline for the start-up benchmark: what any Qt program of this kind does at least.
// Opens config.db, Local.db and Init.db of the folder given as argument, then shows a
// maximised QMainWindow with an MDI area and a menu bar of 20 menus with 10 items each.
#include "StartupProbe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <sqlite3.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallStartupProbe();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    sqlite3 *databases[3] = {};
    const char *names[3] = {"config.db", "Local.db", "Init.db"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = QDir(folder).filePath(QString::fromLatin1(names[i])).toUtf8();
        sqlite3_open_v2(path.constData(), &databases[i], SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(databases[i], "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setCentralWidget(new QMdiArea);
    for (int m = 0; m < 20; ++m) {
        QMenu *menu = window.menuBar()->addMenu(QStringLiteral("菜单%1").arg(m));
        for (int i = 0; i < 9; ++i)
            menu->addAction(QStringLiteral("项目%1-%2").arg(m).arg(i));
    }
    window.showMaximized();
    const int result = app.exec();
    for (sqlite3 *db : databases)
        sqlite3_close(db);
    return result;
}
