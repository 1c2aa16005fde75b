/*
 * Reduces a title or a name to a lookup key: case-folded letters and digits, words parted by one
 * blank, apostrophes gone and "&" spelt "and". normalizeTitle handles ASCII itself in one pass and
 * hands the text to slowPath at the first byte beyond it, where Qt decomposes and folds each
 * character. Both follow the same rules and must be changed together, or keys of the same words
 * would stop matching.
 */
#include "normalize.h"

#include <QList>
#include <QString>

namespace enrich {

namespace {

void appendBlank(std::string& out)
{
    // Adds no blank at the start or after another, so callers have at most one to trim.
    if (!out.empty() && out.back() != ' ')
        out.push_back(' ');
}

void appendAnd(std::string& out)
{
    appendBlank(out);
    out += "and ";
}

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02BC' || c == U'`'; }

// What leaves a word as it is: the Arabic tatweel that only stretches it, the small letters of
// Quranic spelling, and the invisible marks of direction and joining a name may carry (U+200F,
// U+061C, U+200C), which must not split it either.
bool dropped(char32_t c, QChar::Category cat)
{
    return c == U'\u0640' || c == U'\u06E5' || c == U'\u06E6' || cat == QChar::Other_Format ||
           cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

std::string slowPath(std::string_view text)
{
    // KD splits "é" into "e" and an accent, which dropped then removes: "Amélie" gives "amelie".
    const QString decomposed =
        QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_KD);
    std::string out;
    out.reserve(text.size());
    const QList<uint> points = decomposed.toUcs4();
    for (const uint cp : points) {
        const char32_t c = char32_t(cp);
        if (isApostrophe(c))
            continue;
        if (c == U'&') {
            appendAnd(out);
            continue;
        }
        if (dropped(c, QChar::category(cp)))
            continue;
        if (QChar::isLetterOrNumber(cp)) {
            const QString folded = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toCaseFolded();
            out += folded.toStdString();
        } else {
            appendBlank(out);
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

std::string normalizeTitle(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Starts over on the whole text; what out holds so far is discarded.
        if (c >= 0x80)
            return slowPath(text);
        if (c >= 'A' && c <= 'Z')
            out.push_back(char(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(char(c));
        else if (c == '\'' || c == '`')
            continue;
        else if (c == '&')
            appendAnd(out);
        else
            appendBlank(out);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace enrich
