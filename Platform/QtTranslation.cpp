/*
 * Looks for Qt's Chinese base texts in the installation's translations folder and installs the
 * translator only when they loaded, since && skips the install otherwise.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool LoadQtChineseTranslation(QTranslator &translator)
{
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool InstallQtChineseTranslation(QTranslator &translator)
{
    return LoadQtChineseTranslation(translator) && QCoreApplication::installTranslator(&translator);
}
