/*
 * Turns TMDB bodies into candidate lists and into the JSON fields of one title or person. Each
 * body reader first parses through json_read::object and gives nothing if that fails; after that,
 * a missing or odd member only costs its own field or entry. Series and movies share the code,
 * with the media type choosing which member names are read. The caller supplies a Context, whose
 * image base, region and language shape the image addresses, the certification and the language
 * field.
 */
#include "upstream/tmdb_reader.h"

#include "upstream/json_read.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace enrich::upstream::tmdb {

namespace {

using namespace json_read;

constexpr std::string_view kPosterSize = "w500";
constexpr std::string_view kProfileSize = "w185";
constexpr size_t kMaxCast = 20;
constexpr size_t kMaxCredits = 300;
// TMDB's genre ids of talk shows and news: a guest spot there is not one of a person's titles.
constexpr std::array<long long, 2> kAppearanceGenres{10767, 10763};

// Plain ASCII tests that ignore the locale; upper and lower case lie 32 apart.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool letter(char c) { return lower(c) || upper(c); }
char toLower(char c) { return upper(c) ? char(c + 32) : c; }
char toUpper(char c) { return lower(c) ? char(c - 32) : c; }

// Languages whose own code is not (or is another) country's code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kLanguageCountry{{
    {"ar", "SA"}, {"cs", "CZ"}, {"da", "DK"}, {"el", "GR"}, {"en", "US"}, {"et", "EE"}, {"fa", "IR"}, {"he", "IL"},
    {"hi", "IN"}, {"ja", "JP"}, {"ka", "GE"}, {"ko", "KR"}, {"ms", "MY"}, {"nb", "NO"}, {"sl", "SI"}, {"sq", "AL"},
    {"sr", "RS"}, {"sv", "SE"}, {"uk", "UA"}, {"ur", "PK"}, {"vi", "VN"}, {"zh", "CN"},
}};

// Countries of a language whose code is also a country's code.
constexpr std::array<std::string_view, 16> kSameCode{"bg", "de", "es", "fi", "fr", "hr", "hu", "id",
                                                     "it", "lt", "lv", "nl", "no", "pl", "pt", "ro"};

// Keeps an appended path below the image base: it must start with exactly one "/", hold no ".."
// and use only the listed characters. "/abc.jpg" passes; "//abc.jpg" and "/a/../b.jpg" do not.
bool plausibleImagePath(std::string_view path)
{
    if (path.size() < 2 || path.size() > 256 || path[0] != '/' || path.find("..") != std::string_view::npos)
        return false;
    return std::all_of(path.begin() + 1, path.end(),
                       [](char c) {
                           return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
                       }) &&
           path[1] != '/';
}

bool httpBase(std::string_view base)
{
    auto starts = [&base](std::string_view p) {
        if (base.size() <= p.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (toLower(base[i]) != p[i])
                return false;
        return true;
    };
    const bool ok = starts("https://") || starts("http://");
    return ok && std::none_of(base.begin(), base.end(), [](char c) {
               // The cast matters where char is signed: bytes above 0x7f would otherwise be
               // negative and count as control characters.
               return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' || c == 0x7f;
           });
}

// Takes a null list as empty, so the result of array() can be passed straight in. Names keep the
// order of their first appearance; empty and repeated ones are dropped.
std::vector<std::string> names(const Json* list, const char* key)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    for (const Json& item : *list) {
        std::string name = text(item, key);
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}

// Gives the value back when it is "tt" followed by digits only, at least one of them, else "".
std::string imdbId(std::string value)
{
    if (value.size() < 3 || value[0] != 't' || value[1] != 't')
        return {};
    if (!std::all_of(value.begin() + 2, value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return value;
}

// "nm" and then 1 to 12 digits.
bool isPersonId(std::string_view v)
{
    return v.size() > 2 && v.size() <= 14 && v.substr(0, 2) == "nm" &&
           std::all_of(v.begin() + 2, v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A movie's certification in a country: the theatrical release's first, then the other releases'.
std::string movieCertification(const Json& doc, std::string_view country)
{
    const Json* dates = object(doc, "release_dates");
    const Json* results = dates ? array(*dates, "results") : nullptr;
    if (!results)
        return {};
    // Releases are tried by type in the order of preference, whatever their order in the list, and
    // an empty certification does not end the search: a type 3 release with "" and a type 4 one
    // with "PG-13" give "PG-13". A country entry that yields nothing lets the loop go on to later
    // entries.
    for (const Json& r : *results) {
        if (text(r, "iso_3166_1") != country)
            continue;
        const Json* releases = array(r, "release_dates");
        if (!releases)
            continue;
        // Release types: 1 premiere, 2 limited, 3 theatrical, 4 digital, 5 physical, 6 TV.
        for (const long long type : {3LL, 2LL, 1LL, 4LL, 5LL, 6LL})
            for (const Json& release : *releases)
                if (integer(release, "type") == type)
                    if (std::string c = text(release, "certification"); !c.empty())
                        return c;
        // Catches certifications on releases whose type is missing (read as 0) or not among the
        // six above.
        for (const Json& release : *releases)
            if (std::string c = text(release, "certification"); !c.empty())
                return c;
    }
    return {};
}

std::string seriesCertification(const Json& doc, std::string_view country)
{
    const Json* ratings = object(doc, "content_ratings");
    const Json* results = ratings ? array(*ratings, "results") : nullptr;
    if (!results)
        return {};
    // An entry of the right country with an empty rating is passed over, so a later one may still
    // answer.
    for (const Json& r : *results)
        if (text(r, "iso_3166_1") == country)
            if (std::string c = text(r, "rating"); !c.empty())
                return c;
    return {};
}

// Gives an array in every case, empty without credits, so the answer's "cast" keeps its kind.
Json castOf(const Json& doc, const Context& context)
{
    Json cast = Json::array();
    const Json* credits = object(doc, "credits");
    const Json* members = credits ? array(*credits, "cast") : nullptr;
    if (!members)
        return cast;
    // Pointers into doc, so sorting moves no JSON; they hold because doc is not changed here.
    std::vector<const Json*> ordered;
    for (const Json& m : *members)
        if (m.is_object() && !text(m, "name").empty())
            ordered.push_back(&m);
    // A member without a usable "order" counts as 1,000,000 and so sorts behind normal positions;
    // the stable sort leaves ties in TMDB's order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Json* a, const Json* b) {
        return integer(*a, "order", 1'000'000) < integer(*b, "order", 1'000'000);
    });
    for (const Json* m : ordered) {
        if (cast.size() == kMaxCast)
            break;
        // From here to the end of the block this local hides json_read's member(). "character" is
        // written even when empty, "profile_url" only when an address could be built.
        Json member = Json::object();
        member["name"] = text(*m, "name");
        member["character"] = text(*m, "character");
        if (std::string url = imageUrl(context.imageBase, kProfileSize, text(*m, "profile_path")); !url.empty())
            member["profile_url"] = std::move(url);
        cast.push_back(std::move(member));
    }
    return cast;
}

// Expects an array, which both callers make sure of. Any media type other than "tv" is read with
// the movie names.
std::vector<Candidate> candidates(const Json& list, std::string_view mediaType)
{
    std::vector<Candidate> out;
    const bool series = mediaType == "tv";
    for (const Json& r : list) {
        Candidate c;
        c.id = integer(r, "id");
        // A missing id reads as 0, and so does the id of an entry that is not an object, so both
        // are dropped here.
        if (c.id <= 0)
            continue;
        c.mediaType = series ? "tv" : "movie";
        c.title = text(r, series ? "name" : "title");
        c.originalTitle = text(r, series ? "original_name" : "original_title");
        c.date = date(text(r, series ? "first_air_date" : "release_date"));
        c.votes = std::max(0LL, integer(r, "vote_count"));
        c.popularity = real(r, "popularity").value_or(0);
        out.push_back(std::move(c));
    }
    return out;
}

// One matching genre is enough. A credit without a genre list is not taken for an appearance and
// stays in.
bool appearance(const Json& credit)
{
    const Json* genres = array(credit, "genre_ids");
    if (!genres)
        return false;
    return std::any_of(genres->begin(), genres->end(), [](const Json& g) {
        return g.is_number_integer() && std::find(kAppearanceGenres.begin(), kAppearanceGenres.end(),
                                                  g.get<long long>()) != kAppearanceGenres.end();
    });
}

} // namespace

// Brings the code to a fixed case and separator: "fr_ca" gives "fr-CA", "FR" gives "fr", and
// "french" fits neither form and gives "en-US".
std::string language(std::string_view asked)
{
    std::string a(asked);
    std::replace(a.begin(), a.end(), '_', '-');
    const bool shortForm = a.size() == 2 && letter(a[0]) && letter(a[1]);
    const bool longForm = a.size() == 5 && letter(a[0]) && letter(a[1]) && a[2] == '-' && letter(a[3]) && letter(a[4]);
    if (!shortForm && !longForm)
        return "en-US";
    std::string out{toLower(a[0]), toLower(a[1])};
    if (longForm)
        out += std::string{'-', toUpper(a[3]), toUpper(a[4])};
    return out;
}

std::string region(std::string_view lang)
{
    // language() returns either 2 or 5 characters, which the substr(3) and the two-character view
    // below rely on. "de-AT" gives "AT", "sv" gives "SE" from the table, "de" gives "DE" as its
    // own code, and an unlisted "xx" gives "US".
    const std::string l = language(lang);
    if (l.size() == 5)
        return l.substr(3);
    // Points into l, so l must stay unchanged while the tables are searched.
    const std::string_view code(l.data(), 2);
    for (const auto& [language, country] : kLanguageCountry)
        if (language == code)
            return std::string(country);
    if (std::find(kSameCode.begin(), kSameCode.end(), code) != kSameCode.end())
        return std::string{toUpper(l[0]), toUpper(l[1])};
    return "US";
}

std::optional<std::string> readImageBase(std::string_view body)
{
    const std::optional<Json> doc = json_read::object(body);
    if (!doc)
        return std::nullopt;
    const Json* images = object(*doc, "images");
    std::string base = images ? text(*images, "secure_base_url") : std::string();
    // Falls back only when the secure address is missing or empty; one that is present but refused
    // by httpBase() gives no base at all.
    if (base.empty() && images)
        base = text(*images, "base_url");
    // Also refuses the empty string, so back() below has a character to look at.
    if (!httpBase(base))
        return std::nullopt;
    if (base.back() != '/')
        base += '/';
    return base;
}

// No value means the body could not be read; an object without a "results" array is a valid answer
// with no hits. Callers can tell the two apart.
std::optional<std::vector<Candidate>> readSearch(std::string_view body, std::string_view mediaType)
{
    const std::optional<Json> doc = json_read::object(body);
    if (!doc)
        return std::nullopt;
    const Json* results = array(*doc, "results");
    if (!results)
        return std::vector<Candidate>{};
    return candidates(*results, mediaType);
}

std::optional<std::vector<Candidate>> readFind(std::string_view body)
{
    const std::optional<Json> doc = json_read::object(body);
    if (!doc)
        return std::nullopt;
    std::vector<Candidate> out;
    // The type paired with each key decides which member names candidates() reads; the hits' own
    // "media_type" is not consulted.
    for (const auto& [key, type] : {std::pair{"movie_results", "movie"}, std::pair{"tv_results", "tv"}})
        if (const Json* results = array(*doc, key))
            for (Candidate& c : candidates(*results, type))
                out.push_back(std::move(c));
    return out;
}

// Always writes media_type, title (possibly ""), genres, vote_count, cast and language; the other
// fields appear only when they have a usable value. Titles are appended to alternatives without
// clearing it, and nothing is added when the pointer is null or the body cannot be read.
std::optional<Json> readTitle(std::string_view body, std::string_view mediaType, const Context& context,
                              std::vector<std::string>* alternatives)
{
    const std::optional<Json> parsed = json_read::object(body);
    if (!parsed)
        return std::nullopt;
    const Json& doc = *parsed;
    const bool series = mediaType == "tv";
    // Appended, a movie's list is "titles" and a series' "results"; translations name the title
    // in each language TMDB has texts in.
    if (const Json* alt = alternatives ? object(doc, "alternative_titles") : nullptr)
        for (std::string& n : names(array(*alt, series ? "results" : "titles"), "title"))
            alternatives->push_back(std::move(n));
    // These titles are added without comparing them to those already in the list, so a title may
    // occur more than once.
    const Json* translated = alternatives ? object(doc, "translations") : nullptr;
    if (const Json* list = translated ? array(*translated, "translations") : nullptr)
        for (const Json& t : *list)
            if (const Json* data = object(t, "data"))
                if (std::string n = text(*data, series ? "name" : "title"); !n.empty())
                    alternatives->push_back(std::move(n));
    Json f = Json::object();
    f["media_type"] = series ? "tv" : "movie";
    if (const long long id = integer(doc, "id"); id > 0)
        f["tmdb_id"] = id;
    // The top-level id is tried first, then the one in external_ids. A top-level value without the
    // "tt" form counts as missing, so the second place still gets its turn.
    std::string imdb = imdbId(text(doc, "imdb_id"));
    if (imdb.empty())
        if (const Json* ids = object(doc, "external_ids"))
            imdb = imdbId(text(*ids, "imdb_id"));
    if (!imdb.empty())
        f["imdb_id"] = imdb;
    f["title"] = text(doc, series ? "name" : "title");
    if (std::string original = text(doc, series ? "original_name" : "original_title"); !original.empty())
        f["original_title"] = std::move(original);
    if (std::string d = date(text(doc, series ? "first_air_date" : "release_date")); !d.empty())
        f["release_date"] = d;
    if (series) {
        const std::string status = text(doc, "status");
        if (!status.empty())
            f["status"] = status;
        // While a series is running, its last air date is just that of the latest episode, so it
        // becomes an end date only for these two states.
        if (status == "Ended" || status == "Canceled")
            if (std::string end = date(text(doc, "last_air_date")); !end.empty())
                f["end_date"] = end;
    }
    // For a series the first positive entry of the list wins: [0, 45] gives 45. When the list
    // gives none, minutes is 0 or less and the last aired episode's runtime is used; if that is
    // not positive either, the field is left out.
    long long minutes = 0;
    if (!series) {
        minutes = integer(doc, "runtime");
    } else {
        if (const Json* runs = array(doc, "episode_run_time"))
            for (const Json& r : *runs)
                if ((minutes = integer(r)) > 0)
                    break;
        if (minutes <= 0)
            if (const Json* last = object(doc, "last_episode_to_air"))
                minutes = integer(*last, "runtime");
    }
    if (minutes > 0)
        f["runtime_minutes"] = minutes;
    if (std::string overview = text(doc, "overview"); !overview.empty())
        f["overview"] = std::move(overview);
    if (std::string poster = imageUrl(context.imageBase, kPosterSize, text(doc, "poster_path")); !poster.empty())
        f["poster_url"] = std::move(poster);
    Json genres = Json::array();
    for (std::string& g : names(array(doc, "genres"), "name"))
        genres.push_back(std::move(g));
    f["genres"] = std::move(genres);
    // An average of 0 is not written as a rating, while the vote count below is written even when
    // it is 0.
    if (const std::optional<double> average = real(doc, "vote_average"); average && *average > 0)
        f["rating"] = *average;
    f["vote_count"] = std::max(0LL, integer(doc, "vote_count"));
    // Binds the media type once, so the regional lookup and the US one go through the same reader.
    auto certification = [&](std::string_view country) {
        return series ? seriesCertification(doc, country) : movieCertification(doc, country);
    };
    // When the region has no certification, the US one stands in, and the answer does not mark the
    // difference: region "FR" may carry "PG-13". The region test avoids a second identical search.
    std::string cert = certification(context.region);
    if (cert.empty() && context.region != "US")
        cert = certification("US");
    if (!cert.empty())
        f["certification"] = cert;
    // A series puts its creators into "director", a movie the crew members whose job is exactly
    // "Director". The crew has to be filtered by job, so names() cannot be used there and the
    // check for repeated names is made by hand.
    std::vector<std::string> makers;
    if (series) {
        makers = names(array(doc, "created_by"), "name");
    } else if (const Json* credits = object(doc, "credits"); credits && array(*credits, "crew")) {
        for (const Json& c : *array(*credits, "crew"))
            if (text(c, "job") == "Director")
                if (std::string n = text(c, "name");
                    !n.empty() && std::find(makers.begin(), makers.end(), n) == makers.end())
                    makers.push_back(std::move(n));
    }
    if (!makers.empty())
        f["director"] = joined(makers);
    f["cast"] = castOf(doc, context);
    // Repeats the language the texts were asked in, not one found in the body.
    f["language"] = context.language;
    return f;
}

// As in readSearch(), no value means an unreadable body and an empty list means no hits. An entry
// needs a positive id and a name; a missing popularity counts as 0.
std::optional<std::vector<PersonCandidate>> readPeople(std::string_view body)
{
    const std::optional<Json> doc = json_read::object(body);
    if (!doc)
        return std::nullopt;
    std::vector<PersonCandidate> out;
    if (const Json* results = array(*doc, "results"))
        for (const Json& r : *results) {
            PersonCandidate p{integer(r, "id"), text(r, "name"), real(r, "popularity").value_or(0)};
            if (p.id > 0 && !p.name.empty())
                out.push_back(std::move(p));
        }
    return out;
}

// Cast and crew credits are merged into one list, reduced to one entry per known title id, sorted
// by votes and then cut. "name" and "credits" are always written, even when empty.
std::optional<Json> readPerson(std::string_view body, const Context& context)
{
    const std::optional<Json> parsed = json_read::object(body);
    if (!parsed)
        return std::nullopt;
    const Json& doc = *parsed;
    Json f = Json::object();
    f["name"] = text(doc, "name");
    if (const long long id = integer(doc, "id"); id > 0)
        f["tmdb_id"] = id;
    if (std::string imdb = text(doc, "imdb_id"); isPersonId(imdb))
        f["imdb_id"] = std::move(imdb);
    if (std::string url = imageUrl(context.imageBase, kProfileSize, text(doc, "profile_path")); !url.empty())
        f["profile_url"] = std::move(url);

    // Keeps the vote count beside the JSON, so the sort need not look it up again for each
    // comparison.
    struct Credit {
        Json json;
        long long votes;
    };
    std::vector<Credit> credits;
    // The key holds the type as well as the id because TMDB numbers movies and series separately:
    // movie 5 and tv 5 are two titles.
    std::set<std::pair<std::string, long long>> seen;
    const Json* combined = object(doc, "combined_credits");
    // Cast goes first, and the first entry of a title wins: someone who both acted in and directed
    // a movie gets one credit, with "character" and no "job".
    for (const char* part : {"cast", "crew"}) {
        const Json* list = combined ? array(*combined, part) : nullptr;
        if (!list)
            continue;
        // Going through string_view compares the text, not the two pointers.
        const bool cast = part == std::string_view("cast");
        for (const Json& c : *list) {
            const std::string type = text(c, "media_type");
            if ((type != "movie" && type != "tv") || appearance(c))
                continue;
            const bool series = type == "tv";
            std::string title = text(c, series ? "name" : "title");
            const long long id = integer(c, "id");
            // The order of the tests matters: an untitled entry is skipped before its id is
            // recorded, so a later titled entry with that id is still taken. Entries without a
            // positive id cannot be compared and are all kept.
            if (title.empty() || (id > 0 && !seen.insert({type, id}).second))
                continue;
            Json credit = Json::object();
            credit["title"] = std::move(title);
            credit["media_type"] = type;
            if (std::string d = date(text(c, series ? "first_air_date" : "release_date")); !d.empty())
                credit["release_date"] = d;
            if (cast)
                credit["character"] = text(c, "character");
            else
                credit["job"] = text(c, "job");
            if (std::string url = imageUrl(context.imageBase, kPosterSize, text(c, "poster_path")); !url.empty())
                credit["poster_url"] = std::move(url);
            if (id > 0)
                credit["tmdb_id"] = id;
            // Negative counts become 0, so the sort key and the written field agree.
            const long long votes = std::max(0LL, integer(c, "vote_count"));
            credit["vote_count"] = votes;
            credits.push_back({std::move(credit), votes});
        }
    }
    // Most votes first, movies and series together; with equal votes the order above stays, cast
    // before crew.
    std::stable_sort(credits.begin(), credits.end(),
                     [](const Credit& a, const Credit& b) { return a.votes > b.votes; });
    Json list = Json::array();
    // Cut only after sorting, so what falls off the end are the credits with the fewest votes.
    for (Credit& c : credits) {
        if (list.size() == kMaxCredits)
            break;
        list.push_back(std::move(c.json));
    }
    f["credits"] = std::move(list);
    return f;
}

// The "/" between size and path is the path's own first character, which plausibleImagePath() has
// made sure of: size "w500" and path "/a.jpg" add "w500/a.jpg" to the base. Callers take "" as a
// sign to leave the field out.
std::string imageUrl(const std::string& base, std::string_view size, std::string_view path)
{
    if (base.empty() || !plausibleImagePath(path))
        return {};
    std::string out = base;
    // Context asks for a base ending in "/", but one without it works too.
    if (out.back() != '/')
        out += '/';
    out += size;
    out += path;
    return out;
}

} // namespace enrich::upstream::tmdb
