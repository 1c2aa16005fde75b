#include "readers/ecma_regex.h"

#include <algorithm>

namespace {

// The script engines' white space, as class items: PCRE2's own Unicode blanks add U+0085 and
// U+180E, which the script engines leave out.
const QString kBlanks = QStringLiteral("\\t\\n\\x0b\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
                                       "\\x{202f}\\x{205f}\\x{3000}\\x{feff}");

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

struct Translator {
    const QString& p;
    qsizetype i = 0;
    QString out;

    // An escape at p[i] == '\\'. Inside a class, "\s" adds the blanks to the class and "\S" is
    // noted for the caller, which cannot list "everything but the blanks" as class items.
    void escape(QString& to, bool inClass, bool* nonBlank)
    {
        if (i + 1 >= p.size()) {
            to += QLatin1Char('\\'); // a dangling backslash: left for the compiler to refuse
            ++i;
            return;
        }
        const QChar d = p.at(i + 1);
        i += 2;
        if (d == QLatin1Char('s')) {
            to += inClass ? kBlanks : QLatin1Char('[') + kBlanks + QLatin1Char(']');
        } else if (d == QLatin1Char('S')) {
            if (inClass)
                *nonBlank = true;
            else
                to += QStringLiteral("[^") + kBlanks + QLatin1Char(']');
        } else if (d == QLatin1Char('u')) {
            const QString hex = p.mid(i, 4);
            if (hex.size() == 4 && std::all_of(hex.begin(), hex.end(), isHex)) {
                to += QStringLiteral("\\x{") + hex + QLatin1Char('}');
                i += 4;
            } else {
                to += QLatin1Char('u'); // "\u" without four digits is a plain "u" there
            }
        } else {
            to += QLatin1Char('\\');
            to += d;
        }
    }

    // A class from p[i] == '['.
    void charClass()
    {
        ++i;
        const bool negated = i < p.size() && p.at(i) == QLatin1Char('^');
        if (negated)
            ++i;
        QString body;
        bool nonBlank = false;
        // A "]" right after "[" or "[^" closes an empty class there, where PCRE2 would take it literally.
        while (i < p.size() && p.at(i) != QLatin1Char(']')) {
            const QChar c = p.at(i);
            if (c == QLatin1Char('\\')) {
                escape(body, true, &nonBlank);
                continue;
            }
            // A "[" inside a class is a plain character there; PCRE2 would read "[:" as a POSIX class.
            body += c == QLatin1Char('[') ? QStringLiteral("\\[") : QString(c);
            ++i;
        }
        if (i >= p.size()) { // unterminated: let the compiler report it
            out += QLatin1Char('[') + (negated ? QStringLiteral("^") : QString()) + body;
            return;
        }
        ++i; // the closing "]"
        if (!nonBlank) {
            if (body.isEmpty())
                out += negated ? QStringLiteral("(?s:.)") : QStringLiteral("(?!)");
            else
                out += QLatin1Char('[') + (negated ? QStringLiteral("^") : QString()) + body + QLatin1Char(']');
            return;
        }
        const QString notBlank = QStringLiteral("[^") + kBlanks + QLatin1Char(']');
        const QString blank = QLatin1Char('[') + kBlanks + QLatin1Char(']');
        if (body.isEmpty())
            out += negated ? blank : notBlank;
        else if (!negated)
            out += QStringLiteral("(?:[") + body + QStringLiteral("]|") + notBlank + QLatin1Char(')');
        else // neither in the class nor a non-blank: a blank outside the class
            out += QStringLiteral("(?:(?![") + body + QStringLiteral("])") + blank + QLatin1Char(')');
    }

    QString run()
    {
        out.reserve(p.size() + 16);
        while (i < p.size()) {
            const QChar c = p.at(i);
            if (c == QLatin1Char('\\')) {
                escape(out, false, nullptr);
            } else if (c == QLatin1Char('[')) {
                charClass();
            } else {
                out += c;
                ++i;
            }
        }
        return out;
    }
};

} // namespace

QString ecma_regex::translate(const QString& pattern) { return Translator{pattern, 0, {}}.run(); }

QRegularExpression ecma_regex::compile(const QString& pattern, bool ignoreCase)
{
    QRegularExpression re(translate(pattern),
                          ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    re.optimize(); // compiles now, on this thread, instead of at the first match
    return re;
}
