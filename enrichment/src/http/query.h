// Reads a request's query text strictly: the callers are our own app, so anything it would never
// send is refused with a reason rather than guessed at.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace enrich {

// Longer query text is refused whole.
constexpr size_t kMaxQueryBytes = 2048;

struct QueryItems {
    std::vector<std::pair<std::string, std::string>> items; // decoded, in order
    // The value of key, or none when absent.
    std::optional<std::string> get(std::string_view key) const;
};

// The decoded items of raw (the text after "?", without the "?"), or none with error set:
// longer than kMaxQueryBytes, a "%" not followed by two hex digits, text that is not UTF-8 once
// decoded, a key not in allowed, or a key given twice. "+" stands for a blank.
std::optional<QueryItems> readQuery(std::string_view raw, std::span<const std::string_view> allowed,
                                    std::string& error);
std::optional<QueryItems> readQuery(std::string_view raw, std::initializer_list<std::string_view> allowed,
                                    std::string& error);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validUtf8(std::string_view text);

} // namespace enrich
