/*
 * Turns the text of an answer into a JSON object and reads typed values out of it, with a neutral
 * result where a value is missing or of another kind. The keyed readers go through member(), which
 * gives nullptr for a non-object as well as for an absent key, so one reader's result can feed the
 * next without a kind check in between.
 */
#include "upstream/json_read.h"

#include "readers/json_depth.h"

#include <algorithm>
#include <cmath>

namespace enrich::upstream::json_read {

namespace {

// Below 2^53, so it is exact as a double and as a long long.
constexpr double kClamp = 1e15;

bool digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<Json> object(std::string_view body)
{
    // Has to run on the raw text before the parse, since it bounds the nesting of what gets built.
    if (json_depth::exceeds(body, kMaxDepth))
        return std::nullopt;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

const Json* member(const Json& o, const char* key)
{
    if (!o.is_object())
        return nullptr;
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::string text(const Json& o, const char* key)
{
    const Json* v = member(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

long long integer(const Json& o, const char* key, long long fallback)
{
    const Json* v = member(o, key);
    return v ? integer(*v, fallback) : fallback;
}

long long integer(const Json& n, long long fallback)
{
    // Tested first because is_number_integer() is true for unsigned values too:
    // 18446744073709551615 would become -1 there, while here it gives 1e15.
    if (n.is_number_unsigned())
        return (long long)std::min<Json::number_unsigned_t>(n.get<Json::number_unsigned_t>(),
                                                            (unsigned long long)kClamp);
    if (n.is_number_integer())
        return std::clamp<long long>(n.get<long long>(), -(long long)kClamp, (long long)kClamp);
    // Casting a NaN or an out-of-range double to an integer is undefined, hence the finite test
    // and the clamp before the cast; -2.7 gives -2.
    if (!n.is_number_float() || !std::isfinite(n.get<double>()))
        return fallback;
    return (long long)std::trunc(std::clamp(n.get<double>(), -kClamp, kClamp));
}

std::optional<double> real(const Json& o, const char* key)
{
    const Json* v = member(o, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

const Json* array(const Json& o, const char* key)
{
    const Json* v = member(o, key);
    return v && v->is_array() ? v : nullptr;
}

const Json* object(const Json& o, const char* key)
{
    const Json* v = member(o, key);
    return v && v->is_object() ? v : nullptr;
}

std::string date(std::string_view value)
{
    if (value.size() < 10)
        return {};
    const std::string_view d = value.substr(0, 10);
    // Checks the form only: dashes at 4 and 7, digits elsewhere.
    for (size_t i = 0; i < d.size(); ++i) {
        const bool ok = (i == 4 || i == 7) ? d[i] == '-' : digit(d[i]);
        if (!ok)
            return {};
    }
    return std::string(d);
}

} // namespace enrich::upstream::json_read
