#pragma once
/// \brief Toneless pinyin of Chinese text, for finding captions by what an operator types:
/// "dingdanchaxun" or "ddcx" for 订单查询.
#include <QByteArray>
#include <QString>

/// The reading of a Han character ("ding" for 订, "lv" for 绿), empty for any other character.
const char *PinyinOf(char32_t codepoint);

/// Letters an operator can type to find a text: Full spells each Han character's reading,
/// Initials its first letter; ASCII letters and digits stand for themselves (lower case) in both,
/// everything else is left out.
struct TPinyinKeys
{
    QByteArray Full;
    QByteArray Initials;
};

TPinyinKeys PinyinKeys(const QString &text);
