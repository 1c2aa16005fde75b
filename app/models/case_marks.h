// Whether a name, upper- or lower-cased, holds a mark: without making the cased copy for the
// names that nearly all are (these tests run for every item of lists of 100,000).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

namespace case_marks {

enum class Case { Upper, Lower };

// Bit i is set when the text holds marks[i] (at most 32 marks), which are written in the case
// asked for. The same answer as text.toUpper() (or toLower()) followed by contains(): text
// holding a character that casts to ASCII, or non-ASCII text with non-ASCII marks, takes exactly
// that path, since full casing can change its length ("ß" becomes "SS").
std::uint32_t held(const QString& text, std::initializer_list<QStringView> marks, Case to);

// Whether a character outside ASCII may hold ASCII once upper- or lower-cased; every other one
// casts to characters outside ASCII only.
bool castsToAscii(char16_t c);

} // namespace case_marks
