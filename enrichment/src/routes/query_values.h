// The values of the routes' query keys, read strictly: the callers are our own app, so a value of
// the wrong shape is refused with a reason rather than guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace enrich::query_values {

// s without the blanks around it.
std::string trimmed(std::string s);
// "fr", "en-US", "pt_BR", "zh-Hans": a language tag as the app sends one; empty too.
bool isLanguage(std::string_view s);
// Four digits from 1800 to 2200; 0 when absent or empty; none with why set otherwise.
std::optional<int> yearOf(const std::optional<std::string>& v, std::string& why);
// A whole number; 0 or empty: none (the app sends a provider's "tmdb" field whenever it is digits,
// "0" too); none with why set (naming key) otherwise.
std::optional<long long> idOf(const std::optional<std::string>& v, const char* key, std::string& why);

} // namespace enrich::query_values
