// Reading upstream JSON answers without trusting their shape: a value of the wrong kind reads as
// missing, numbers are clamped before any conversion, and documents nest only so deep.
#pragma once

#include "source.h"

#include <optional>
#include <string>
#include <string_view>

namespace enrich::upstream::json_read {

// Real answers nest a handful of levels; deeper text is refused before it is parsed.
constexpr int kMaxDepth = 64;

// The body as a JSON object, or nothing when it is not one (or is not JSON, or nests too deep).
std::optional<Json> object(std::string_view body);

// `o[key]` when `o` is an object holding `key`, else nullptr.
const Json* member(const Json& o, const char* key);
// A string member, "" when missing or not a string.
std::string text(const Json& o, const char* key);
// An integral reading of a number member (a real is truncated, both clamped to +-1e15); `fallback`
// when missing or not a number.
long long integer(const Json& o, const char* key, long long fallback = 0);
// The same reading of a value itself.
long long integer(const Json& value, long long fallback = 0);
// A finite number member, or nothing.
std::optional<double> real(const Json& o, const char* key);
// An array or object member of that kind, or nullptr.
const Json* array(const Json& o, const char* key);
const Json* object(const Json& o, const char* key);

// A date as TMDB writes them: "YYYY-MM-DD" (longer text keeps the first ten characters when they
// have that form). "" for anything else.
std::string date(std::string_view value);

} // namespace enrich::upstream::json_read
