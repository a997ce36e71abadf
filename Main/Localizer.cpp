#include "Localizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>

TLocalizer::TLocalizer() = default;
TLocalizer::~TLocalizer() = default;

void TLocalizer::Activate(const QString &fileName, int language, const QString &languageName)
{
    m_languageName = languageName;
    if (language == 2052) {   // Simplified Chinese, China
        m_qtLoaded = m_qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (m_qtLoaded)
            QCoreApplication::installTranslator(&m_qtTranslator);
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString wanted = QStringLiteral("[%1]").arg(language);
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(wanted, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0 && !line.startsWith(u';'))
            m_overrides.texts.insert(line.left(eq), line.mid(eq + 1));
    }
    if (!m_overrides.texts.isEmpty())
        QCoreApplication::installTranslator(&m_overrides);   // searched before Qt's own
}

QString TLocalizer::OverrideTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    return texts.value(QString::fromUtf8(sourceText));
}
