// How deep JSON from outside may nest. Copying, comparing and writing a JSON value recurse once
// per level, so a document nested past this is refused before anything walks it.
#pragma once

#include <string_view>

namespace json_depth {

// Below the 1024 levels that simdjson and the reference decoder allow (simdjson counts the
// document as a level too); real documents stay under 10.
constexpr int kMax = 1000;

// Whether the arrays and objects of `text` nest deeper than `limit` (brackets inside strings do
// not count). Text that is not JSON is measured the same way; the parser refuses it anyway.
bool exceeds(std::string_view text, int limit = kMax);

} // namespace json_depth
