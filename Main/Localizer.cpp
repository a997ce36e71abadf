#include "Localizer.h"

#include "IniFile.h"
#include "QtTranslation.h"

#include <QCoreApplication>

TLocalizer::TLocalizer() = default;
TLocalizer::~TLocalizer() = default;

void TLocalizer::Activate(const QString &fileName, int language, const QString &languageName)
{
    m_languageName = languageName;
    if (language == 2052)   // Simplified Chinese, China
        m_qtLoaded = InstallQtChineseTranslation(m_qtTranslator);

    // Comment lines are no key lines; a missing file has no section.
    TIniFile(fileName).ForEachKey(QString::number(language), [this](const QString &key, const QString &value) {
        m_overrides.texts.insert(key, value.trimmed());
    });
    if (!m_overrides.texts.isEmpty())
        QCoreApplication::installTranslator(&m_overrides);   // searched before Qt's own
}

QString TLocalizer::OverrideTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    return texts.value(QString::fromUtf8(sourceText));
}
