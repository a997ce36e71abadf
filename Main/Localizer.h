#pragma once
/// \brief The shell's localisation: Qt's own Simplified Chinese texts (standard buttons read
/// 确定 / 取消), with optional overrides from Local.ini.
///
/// Local.ini overrides: lines "source text=translation" in the section [2052]; a translation
/// applies to the source text in every context. A missing file means no overrides.
#include <QHash>
#include <QString>
#include <QTranslator>

class TLocalizer
{
public:
    TLocalizer();
    ~TLocalizer();   ///< the translators leave the application with it
    TLocalizer(const TLocalizer &) = delete;
    TLocalizer &operator=(const TLocalizer &) = delete;

    /// Installs the translations; FileName is the overrides file, Language the language code.
    void Activate(const QString &fileName, int language, const QString &languageName);
    bool QtTranslationsLoaded() const { return m_qtLoaded; }
    QString LanguageName() const { return m_languageName; }

private:
    class OverrideTranslator final : public QTranslator
    {
    public:
        QString translate(const char *context, const char *sourceText, const char *disambiguation,
                          int n) const override;
        bool isEmpty() const override { return texts.isEmpty(); }
        QHash<QString, QString> texts;
    };

    QTranslator m_qtTranslator;
    OverrideTranslator m_overrides;
    bool m_qtLoaded = false;
    QString m_languageName;
};
