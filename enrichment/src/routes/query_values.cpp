/*
 * Checks query values and turns them into typed ones. The number readers keep three cases apart: 0
 * for absent or empty, the number itself, and nullopt with why filled in; why is untouched
 * otherwise.
 */
#include "routes/query_values.h"

#include <algorithm>

namespace enrich::query_values {

namespace {

// maxLen bounds the digits before conversion, so std::stoi and std::stoll cannot overflow.
bool allDigits(std::string_view s, size_t maxLen)
{
    return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string trimmed(std::string s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool isLanguage(std::string_view s)
{
    if (s.empty())
        return true;
    // Only the first separator splits: "zh-Hans-CN" leaves "Hans-CN", whose dash is refused.
    const size_t dash = s.find_first_of("-_");
    const std::string_view lang = s.substr(0, dash);
    auto letters = [](std::string_view t, size_t min, size_t max, bool digits) {
        return t.size() >= min && t.size() <= max && std::all_of(t.begin(), t.end(), [digits](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (digits && c >= '0' && c <= '9');
               });
    };
    if (!letters(lang, 2, 3, false))
        return false;
    return dash == std::string_view::npos || letters(s.substr(dash + 1), 2, 8, true);
}

std::optional<int> yearOf(const std::optional<std::string>& v, std::string& why)
{
    if (!v || v->empty())
        return 0;
    // The digit test must stay first, as std::stoi throws on text without a number. The size test
    // then refuses "99".
    if (!allDigits(*v, 4) || v->size() != 4 || std::stoi(*v) < 1800 || std::stoi(*v) > 2200) {
        why = "\"year\" must be a year of four digits";
        return std::nullopt;
    }
    return std::stoi(*v);
}

std::optional<long long> idOf(const std::optional<std::string>& v, const char* key, std::string& why)
{
    if (!v || v->empty())
        return 0LL;
    // "0" and "000" pass and give 0, the same as no id.
    if (!allDigits(*v, 12)) {
        why = std::string("\"") + key + "\" must be a whole number";
        return std::nullopt;
    }
    return std::stoll(*v);
}

} // namespace enrich::query_values
