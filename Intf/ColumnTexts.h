#pragma once
/// \brief Shares one QString among the equal texts of a result column (a status, a shop, a
/// city): one allocation and one conversion per distinct text instead of one per cell.
///
/// A column whose texts keep differing (order numbers, names) is given up after a while, so it
/// costs no more than a plain conversion.
#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

class TColumnTexts
{
public:
    QString Text(const char *utf8, qsizetype size)
    {
        if (m_givenUp)
            return QString::fromUtf8(utf8, size);
        const std::string_view key(utf8, size_t(size));
        const auto found = m_seen.find(key);
        if (found != m_seen.end()) {
            ++m_hits;
            return found->second;
        }
        QString text = QString::fromUtf8(utf8, size);
        if (m_seen.size() < kMaxDistinct) {
            m_seen.emplace(std::string(key), text);
        } else if (m_hits < m_seen.size()) {
            m_givenUp = true;   // mostly distinct texts: sharing would not pay
            m_seen.clear();
        }
        return text;
    }

private:
    static constexpr size_t kMaxDistinct = 256;

    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_seen;
    size_t m_hits = 0;
    bool m_givenUp = false;
};
