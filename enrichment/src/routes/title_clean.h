// The title a catalogue sends, without what providers add to their names: a name of the
// catalogue is matched exactly, so "FR - Dune (2021) 4K" must become "Dune" of 2021, while a word
// that may be the title's own ("The Office UK") stays.
#pragma once

#include <string>
#include <string_view>

namespace enrich::title_clean {

struct Cleaned {
    std::string title;
    int year = 0; // a year in brackets; 0: none
};

// Takes off, wherever they stand, bracket groups ((), [], {}, |..|) that hold only country or
// language tags, quality and codec words, or a year; then, at either end, country tags joined by a
// colon, a dash or a bar ("UK: ", "- FR"), quality and codec words and stray separators. A title
// that would be left empty is kept as it was.
Cleaned clean(std::string_view title);

} // namespace enrich::title_clean
