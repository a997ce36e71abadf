/*
 * Builds a LIKE pattern while escaping the text: "50%_a" becomes "%50!%!_a%", and empty text gives
 * "%%".
 */
#include "SqlLike.h"

QString LikeContains(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    pattern += u'%';
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'!')
            pattern += u'!';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}
