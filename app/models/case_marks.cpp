#include "case_marks.h"

#include <algorithm>
#include <cstdint>

namespace case_marks {

bool castsToAscii(char16_t c)
{
    // Latin letters ("ı" to "I", "ß" to "SS", "İ" to "i̇"), Latin extended additional ("ẖ"),
    // letterlike symbols (the Kelvin sign to "k") and the Latin ligatures ("ﬁ" to "FI").
    return (c >= 0x80 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x2100 && c <= 0x214F) ||
           (c >= 0xFB00 && c <= 0xFB4F);
}

namespace {

bool isAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool holdsAt(const char16_t* text, qsizetype size, qsizetype at, QStringView mark)
{
    if (mark.size() > size - at)
        return false;
    return std::equal(mark.begin(), mark.end(), text + at, [](QChar a, char16_t b) { return a.unicode() == b; });
}

} // namespace

std::uint32_t held(const QString& text, std::initializer_list<QStringView> marks, Case to)
{
    constexpr qsizetype kShort = 512;
    const qsizetype n = text.size();
    if (n <= kShort) {
        // ASCII marks can only lie in runs of ASCII characters: whatever the others become when
        // cased holds none, so each stands as one character that matches nothing.
        char16_t buf[kShort];
        const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t from = to == Case::Upper ? u'a' : u'A';
        const int shift = to == Case::Upper ? -32 : 32;
        // Cased first as if all were ASCII, in a loop without branches the compiler makes a vector
        // loop; only text that is not ASCII is gone through again.
        char16_t high = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i];
            high |= c;
            buf[i] = char16_t(c - from) < 26 ? char16_t(c + shift) : c;
        }
        const bool ascii = high < 0x80;
        bool quick = true;
        for (qsizetype i = 0; i < n && !ascii; ++i) {
            const char16_t c = in[i];
            if (c < 0x80)
                continue;
            if (castsToAscii(c)) {
                quick = false;
                break;
            }
            buf[i] = 0xFFFF;
        }
        if (quick && !ascii)
            quick = std::all_of(marks.begin(), marks.end(), isAscii);
        if (quick) {
            // One pass for all marks, past every position no mark begins with: these run for
            // every item of long lists.
            std::uint64_t firsts[2] = {0, 0};
            std::uint32_t found = 0;
            std::uint32_t bit = 1;
            for (QStringView m : marks) {
                if (m.isEmpty())
                    found |= bit;
                else if (m.front().unicode() < 0x80)
                    firsts[m.front().unicode() >> 6] |= std::uint64_t(1) << (m.front().unicode() & 63);
                bit <<= 1;
            }
            for (qsizetype i = 0; i < n; ++i) {
                const char16_t c = buf[i];
                if (c >= 0x80 || !((firsts[c >> 6] >> (c & 63)) & 1))
                    continue;
                bit = 1;
                for (QStringView m : marks) {
                    if (!m.isEmpty() && m.front().unicode() == c && holdsAt(buf, n, i, m))
                        found |= bit;
                    bit <<= 1;
                }
            }
            return found;
        }
    }
    const QString cased = to == Case::Upper ? text.toUpper() : text.toLower();
    std::uint32_t found = 0;
    std::uint32_t bit = 1;
    for (QStringView m : marks) {
        if (cased.contains(m))
            found |= bit;
        bit <<= 1;
    }
    return found;
}

} // namespace case_marks
