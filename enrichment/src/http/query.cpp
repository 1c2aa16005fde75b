/*
 * Turns raw query text into checked key and value pairs, stopping at the first fault with its
 * reason in error. readQuery splits the text at "&" and "=" before decoding, so an encoded "%26"
 * or "%3D" stays part of a key or value. UTF-8, the allowed list and duplicates are then checked
 * on the decoded text, which makes "%61" the same key as "a".
 */
#include "query.h"

#include <algorithm>

namespace enrich {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Outside the range 0 to 15, so decode can tell a bad digit from a zero.
    return -1;
}

bool decode(std::string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while
            // "%4" is refused.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // This makes one byte, not one character: "%C3%A9" gives 195 (12 * 16 + 3) and 169,
            // which validUtf8 later judges together.
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

} // namespace

std::optional<std::string> QueryItems::get(std::string_view key) const
{
    for (const auto& [k, v] : items)
        if (k == key)
            return v;
    return std::nullopt;
}

bool validUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        // 0x80 to 0xBF cannot start a character, and 0xC0 and 0xC1 could only start overlong
        // forms, so two-byte sequences need no minimum check below.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, before its missing bytes are read.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 gives 0 (overlong), ED A0 80 gives
        // 0xD800 (a surrogate) and F4 90 80 80 gives 0x110000 (too large).
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::optional<QueryItems> readQuery(std::string_view raw, std::initializer_list<std::string_view> allowed,
                                    std::string& error)
{
    return readQuery(raw, std::span<const std::string_view>(allowed.begin(), allowed.size()), error);
}

std::optional<QueryItems> readQuery(std::string_view raw, std::span<const std::string_view> allowed, std::string& error)
{
    if (raw.size() > kMaxQueryBytes) {
        error = "the query is longer than 2048 bytes";
        return std::nullopt;
    }
    QueryItems out;
    size_t start = 0;
    // When start equals the size, one last empty piece is read and skipped, so empty text gives an
    // empty item list, not a refusal, and a trailing "&" is harmless.
    while (start <= raw.size()) {
        size_t end = raw.find('&', start);
        if (end == std::string_view::npos)
            end = raw.size();
        const std::string_view piece = raw.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        // Only the first "=" separates: "a=b=c" has the value "b=c". Without one, the whole piece
        // is the key and the value stays empty.
        const size_t eq = piece.find('=');
        std::string key;
        std::string value;
        if (!decode(piece.substr(0, eq), key) ||
            (eq != std::string_view::npos && !decode(piece.substr(eq + 1), value))) {
            error = "the query has a bad percent-encoding";
            return std::nullopt;
        }
        if (!validUtf8(key) || !validUtf8(value)) {
            error = "the query is not UTF-8";
            return std::nullopt;
        }
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            // Named only when it looks like a key; anything else may be a stray piece of text.
            const bool plain = key.size() <= 32 && std::all_of(key.begin(), key.end(), [](char c) {
                                   return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                               });
            error = plain ? "unknown query key \"" + key + "\"" : std::string("the query has an unknown key");
            return std::nullopt;
        }
        // Tests presence, not content, so "a=&a=1" is refused although the first value is empty.
        if (out.get(key)) {
            error = "the query gives a key twice";
            return std::nullopt;
        }
        out.items.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

} // namespace enrich
