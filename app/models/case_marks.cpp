#include "case_marks.h"

namespace case_marks {

bool holdsAny(const QString& text, std::initializer_list<QStringView> marks, Case to)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    constexpr qsizetype kShort = 512;
    if (ascii && text.size() <= kShort) {
        // One pass into a buffer on the stack, then plain searches.
        char16_t buf[kShort];
        const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = in[i];
            if (to == Case::Upper)
                buf[i] = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
            else
                buf[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        }
        const QStringView cased(buf, text.size());
        for (QStringView m : marks)
            if (cased.contains(m))
                return true;
        return false;
    }
    const QString cased = to == Case::Upper ? text.toUpper() : text.toLower();
    for (QStringView m : marks)
        if (cased.contains(m))
            return true;
    return false;
}

} // namespace case_marks
