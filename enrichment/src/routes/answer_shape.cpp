/*
 * Rebuilds JSON answers from a whitelist, so unknown fields never pass and a known field of the
 * wrong kind is dropped or replaced by a default. Each shape function starts from an empty object
 * and moves fields over through copyIf, which pairs a key with one of the small predicates above
 * it. Lists are filtered item by item: an item without its required text is skipped and the rest
 * are kept. The input is never changed.
 */
#include "routes/answer_shape.h"

#include <cmath>

namespace enrich {

namespace {

// Only the first four characters are checked: "1999-03-31" and "1999" pass, "99-03-31" does not.
bool startsWithYear(const Json& v)
{
    if (!v.is_string())
        return false;
    const std::string& s = v.get_ref<const std::string&>();
    return s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// JSON has no NaN or infinity, and dump() would write either as null, which is no longer a number.
bool finiteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool nonEmptyText(const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

// A missing key and a refused value end alike: out gets no entry, not a null.
void copyIf(const Json& in, Json& out, const char* key, bool (*ok)(const Json&))
{
    if (const auto it = in.find(key); it != in.end() && ok(*it))
        out[key] = *it;
}

bool isText(const Json& v) { return v.is_string(); }
bool isUrl(const Json& v) { return v.is_string() && isHttpUrl(v.get_ref<const std::string&>()); }
bool isCount(const Json& v) { return finiteNumber(v) && v.get<double>() >= 0; }
// For ids, where 0 means none; isCount lets 0 through because a count or rating may be zero.
bool isPositive(const Json& v) { return finiteNumber(v) && v.get<double>() >= 1; }
bool isMediaType(const Json& v) { return v == "tv" || v == "movie"; }
bool isImdb(const Json& v) { return v.is_string() && isImdbTitleId(v.get_ref<const std::string&>()); }

} // namespace

bool isHttpUrl(std::string_view t)
{
    const auto rest = t.starts_with("https://")  ? t.substr(8)
                      : t.starts_with("http://") ? t.substr(7)
                                                 : std::string_view();
    return !rest.empty() && rest.front() != '/' && t.find_first_of(" \t\r\n") == std::string_view::npos;
}

bool isImdbTitleId(std::string_view t)
{
    // "tt" and 1 to 12 digits; the lower size bound refuses a bare "tt".
    return t.size() > 2 && t.size() <= 14 && t.starts_with("tt") &&
           t.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

Json shapeTitle(const Json& in)
{
    Json out = Json::object();
    if (!in.is_object())
        return out;
    copyIf(in, out, "media_type", isMediaType);
    copyIf(in, out, "tmdb_id", isPositive);
    copyIf(in, out, "imdb_id", isImdb);
    copyIf(in, out, "title", isText);
    copyIf(in, out, "original_title", isText);
    copyIf(in, out, "language", nonEmptyText);
    copyIf(in, out, "release_date", startsWithYear);
    copyIf(in, out, "status", isText);
    copyIf(in, out, "end_date", startsWithYear);
    copyIf(in, out, "runtime_minutes", isCount);
    copyIf(in, out, "overview", isText);
    copyIf(in, out, "poster_url", isUrl);
    copyIf(in, out, "certification", isText);
    copyIf(in, out, "director", isText);
    copyIf(in, out, "rating", isCount);
    copyIf(in, out, "vote_count", isCount);
    // A list that is present stays present even when every item is dropped, so the answer then
    // carries an empty array.
    if (const auto g = in.find("genres"); g != in.end() && g->is_array()) {
        Json genres = Json::array();
        for (const Json& item : *g)
            if (nonEmptyText(item))
                genres.push_back(item);
        out["genres"] = std::move(genres);
    }
    if (const auto c = in.find("cast"); c != in.end() && c->is_array()) {
        Json cast = Json::array();
        for (const Json& m : *c) {
            // contains() must come before m["name"]: m is const, and operator[] on a const object
            // must not be given a missing key.
            if (!m.is_object() || !m.contains("name") || !nonEmptyText(m["name"]))
                continue;
            Json member = Json::object();
            member["name"] = m["name"];
            copyIf(m, member, "character", isText);
            copyIf(m, member, "profile_url", isUrl);
            cast.push_back(std::move(member));
        }
        out["cast"] = std::move(cast);
    }
    return out;
}

Json shapePerson(const Json& in)
{
    // Input that is not an object gives {} without "credits"; any object gives a "credits" array,
    // empty if need be.
    Json out = Json::object();
    if (!in.is_object())
        return out;
    copyIf(in, out, "name", isText);
    // Checked as plain text, because isImdb takes only title ids beginning with "tt" and would
    // drop a person's "nm" id.
    copyIf(in, out, "imdb_id", isText);
    copyIf(in, out, "profile_url", isUrl);
    Json credits = Json::array();
    if (const auto c = in.find("credits"); c != in.end() && c->is_array())
        for (const Json& item : *c) {
            if (!item.is_object() || !item.contains("title") || !nonEmptyText(item["title"]))
                continue;
            Json credit = Json::object();
            credit["title"] = item["title"];
            copyIf(item, credit, "media_type", isMediaType);
            copyIf(item, credit, "release_date", startsWithYear);
            copyIf(item, credit, "character", isText);
            copyIf(item, credit, "imdb_id", isImdb);
            copyIf(item, credit, "tmdb_id", isPositive);
            copyIf(item, credit, "poster_url", isUrl);
            credits.push_back(std::move(credit));
        }
    out["credits"] = std::move(credits);
    return out;
}

std::optional<Json> shapeWarnings(const Json& in)
{
    if (!in.is_object())
        return std::nullopt;
    // Checked before anything is built, since without a usable id there is no answer at all, only
    // nullopt.
    const auto item = in.find("item_id");
    if (item == in.end() || !isPositive(*item))
        return std::nullopt;
    Json out = Json::object();
    copyIf(in, out, "title", isText);
    out["item_id"] = *item;
    Json list = Json::array();
    // Warnings with at least one vote, kept as the fallback for "answered".
    long long withVotes = 0;
    if (const auto w = in.find("warnings"); w != in.end() && w->is_array())
        for (const Json& x : *w) {
            if (!x.is_object())
                continue;
            Json one = Json::object();
            // Unlike the optional fields elsewhere, these are always written, with "Other" and an
            // empty text as defaults, so each warning has the same keys.
            one["category"] = x.contains("category") && nonEmptyText(x["category"]) ? x["category"] : Json("Other");
            one["topic"] = x.contains("topic") && x["topic"].is_string() ? x["topic"] : Json("");
            long long votes = 0;
            for (const char* k : {"yes", "no"}) {
                // A missing, negative or non-numeric count becomes 0, and a fraction is cut off:
                // 2.7 gives 2.
                const long long n = x.contains(k) && isCount(x[k]) ? (long long)x[k].get<double>() : 0;
                one[k] = n;
                votes += n;
            }
            withVotes += votes > 0;
            list.push_back(std::move(one));
        }
    const auto answered = in.find("answered");
    // The source's own figure wins, even 0. Otherwise, warnings with yes/no votes of 4/1, 0/0 and
    // 0/2 give 2.
    out["answered"] = answered != in.end() && isCount(*answered) ? (long long)answered->get<double>() : withVotes;
    out["warnings"] = std::move(list);
    return out;
}

} // namespace enrich
