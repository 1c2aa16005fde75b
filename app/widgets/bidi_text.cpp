#include "bidi_text.h"

namespace {

constexpr char16_t kLeftToRightMark = 0x200E;

bool isRightToLeft(QChar::Direction d) { return d == QChar::DirR || d == QChar::DirAL; }

} // namespace

QString bidi_text::logical(const QString& text)
{
    bool leftToRight = false; // the first strong character is a left-to-right one
    bool afterRightToLeft = false;
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (!leftToRight && isRightToLeft(d))
            return text; // a right-to-left text: its digits already keep their place
        if (d == QChar::DirL) {
            leftToRight = true;
            afterRightToLeft = false;
        } else if (isRightToLeft(d)) {
            afterRightToLeft = true;
        } else if (d == QChar::DirEN && afterRightToLeft) {
            out += QChar(kLeftToRightMark);
            afterRightToLeft = false;
        }
        out += c;
    }
    return out;
}
