// Patterns written for a script engine, run on PCRE2: "\s" there also means the Unicode blanks.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace ecma_regex {

// Rewrites "\s", "\S" and "\uXXXX" (also inside character classes) and the empty classes "[]" and
// "[^]" into their PCRE2 forms. "\w", "\d" and "\b" keep their ASCII meaning in both engines.
QString translate(const QString& pattern);

// translate() then compile; the pattern is compiled (and JIT-compiled) before this returns, so the
// object can be matched from several threads at once.
QRegularExpression compile(const QString& pattern, bool ignoreCase = false);

} // namespace ecma_regex
