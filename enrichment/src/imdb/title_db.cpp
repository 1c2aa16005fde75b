/*
 * Answers title and person queries from a read-only SQLite database. A lookup goes by IMDb id
 * first and otherwise by normalized title, type and year; either way titleFields() builds the JSON
 * and localTitle() may put a release title in the asked language over the primary one. A person
 * query settles on one bearer of the name, gathers their titles and lists them by votes. Queries
 * borrow a Conn from the pool, whose prepared statements are bound, stepped and then reset for the
 * next use. Database errors become a Failed part in lookup() and person(), while match() and the
 * constructor let them through.
 */
#include "imdb/title_db.h"

#include "imdb/normalize.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

namespace enrich::imdb {

namespace {

constexpr int kCastLimit = 20;
// Applied after the sort by votes, so the least voted titles fall off and localTitle() runs at
// most this many times for one person.
constexpr int kCreditLimit = 100;

// The region whose release title stands for a language when the caller names no region.
std::string defaultRegion(const std::string& lang)
{
    static const std::pair<const char*, const char*> table[] = {
        {"en", "US"}, {"fr", "FR"}, {"de", "DE"}, {"es", "ES"}, {"it", "IT"}, {"pt", "PT"}, {"nl", "NL"},
        {"sv", "SE"}, {"da", "DK"}, {"nb", "NO"}, {"no", "NO"}, {"fi", "FI"}, {"pl", "PL"}, {"cs", "CZ"},
        {"hu", "HU"}, {"el", "GR"}, {"tr", "TR"}, {"ru", "RU"}, {"uk", "UA"}, {"ja", "JP"}, {"ko", "KR"},
        {"zh", "CN"}, {"he", "IL"}, {"hi", "IN"}, {"ro", "RO"}, {"bg", "BG"}, {"hr", "HR"}, {"sr", "RS"},
    };
    for (const auto& [l, r] : table)
        if (lang == l)
            return r;
    // An unlisted language such as "ar" gets no region, so localTitle() can then match it by the
    // language column alone.
    return {};
}

struct Language {
    std::string lang; // "fr"
    std::string region; // "FR", or the language's own region
};

// "pt-br" gives {"pt", "BR"}, "FR" gives {"fr", "FR"} and "" gives two empty strings, which
// localTitle() takes as no language asked for. The case is settled here because later comparisons
// are exact.
Language languageOf(const std::string& tag)
{
    Language out;
    const size_t dash = tag.find_first_of("-_");
    out.lang = tag.substr(0, dash);
    // The parameter is unsigned char because std::tolower is undefined for a negative char, which
    // a byte above 0x7f can be.
    std::transform(out.lang.begin(), out.lang.end(), out.lang.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (dash != std::string::npos) {
        out.region = tag.substr(dash + 1);
        std::transform(out.region.begin(), out.region.end(), out.region.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
    } else {
        // Has to follow the lower-casing, as the table holds lower-case codes.
        out.region = defaultRegion(out.lang);
    }
    return out;
}

// Asked once at the start of lookup() and of person(); a query already under way is not cut short.
bool pastDeadline(Deadline d) { return SteadyClock::now() >= d; }

// For a passed deadline or a database error, kept apart from notFound(), which tells the caller
// that there is no such entry rather than no answer.
Part failed() { return Part{Outcome::Failed, Json::object()}; }

Part notFound() { return Part{Outcome::NotFound, Json::object()}; }

} // namespace

// The 07 is a least width, not a most: 133093 gives "tt0133093" and 12345678 gives "tt12345678".
// The longest int64_t takes 20 characters, so 32 bytes are enough.
std::string titleKey(int64_t id)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "tt%07lld", static_cast<long long>(id));
    return buf;
}

std::string personKey(int64_t id)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "nm%07lld", static_cast<long long>(id));
    return buf;
}

// The result points into all, so it is valid only as long as that vector is unchanged; null when
// nothing fits. Asked for 1999, a 1999 title with 10 votes beats a 2000 title with 5000.
const Candidate* bestCandidate(const std::vector<Candidate>& all, const std::string& type, int year)
{
    const Candidate* best = nullptr;
    int bestDiff = 0;
    for (const Candidate& c : all) {
        if (type == "movie" && isSeries(c.kind))
            continue;
        if (type == "tv" && !isSeries(c.kind))
            continue;
        int diff = 0;
        if (year > 0) {
            // A candidate of unknown year cannot be checked against the asked one, so it is out.
            if (c.year <= 0)
                continue;
            diff = std::abs(c.year - year);
            if (diff > 1)
                continue;
        }
        // With no year asked every diff is 0 and votes decide. The id as last resort makes the
        // choice independent of the order in which the rows came.
        const bool better =
            !best || diff < bestDiff ||
            (diff == bestDiff && (c.votes > best->votes || (c.votes == best->votes && c.id < best->id)));
        if (better) {
            best = &c;
            bestDiff = diff;
        }
    }
    return best;
}

// One connection with its statements prepared once. A statement holds the state of a running
// query, so a Conn serves one user at a time, which is what the pool is for.
struct OfflineTitles::Conn {
    // The readers below take columns by position, so a changed SELECT list needs the matching
    // index changed too. The LEFT JOINs keep a title that has no ratings or crew row, with nulls
    // in those columns; the inner join of cast drops a principal without a names row.
    explicit Conn(const std::string& path)
        : db(path, SQLITE_OPEN_READONLY)
        ,
          // The covering index (norm, grp, year, votes, title_id) answers both from its own pages.
        byKeyYear(db.prepare("SELECT title_id, grp, year, votes FROM title_keys "
                             "WHERE norm = ?1 AND grp = ?2 AND year BETWEEN ?3 AND ?4"))
        , byKey(db.prepare("SELECT title_id, grp, year, votes FROM title_keys WHERE norm = ?1 AND grp = ?2"))
        , title(
              db.prepare("SELECT t.kind, t.primary_title, t.year, t.end_year, t.runtime, t.genres, r.rating, r.votes, "
                         "c.directors, t.original_title FROM titles t LEFT JOIN ratings r ON r.title_id = t.id "
                         "LEFT JOIN crew c ON c.title_id = t.id WHERE t.id = ?"))
        , cast(db.prepare("SELECT n.name, p.characters FROM principals p JOIN names n ON n.id = p.person_id "
                          "WHERE p.title_id = ? ORDER BY p.ordering LIMIT ?"))
        , name(db.prepare("SELECT name FROM names WHERE id = ?"))
        , akas(db.prepare("SELECT title, region, language, display FROM akas WHERE title_id = ?"))
        , people(db.prepare("SELECT id, name, known_for FROM names WHERE norm = ?"))
        , creditCount(db.prepare("SELECT count(*) FROM principals WHERE person_id = ?"))
        , credits(db.prepare("SELECT title_id, characters FROM principals WHERE person_id = ?"))
        , brief(db.prepare("SELECT t.kind, t.primary_title, t.year, COALESCE(r.votes, 0) FROM titles t "
                           "LEFT JOIN ratings r ON r.title_id = t.id WHERE t.id = ?"))
    {
        // Both settings belong to the connection, so each Conn makes them. The mapping limit is 1
        // GiB.
        db.exec("PRAGMA query_only=1; PRAGMA mmap_size=1073741824;");
    }

    // Declared before the statements so that it is built first and destroyed last; they are
    // prepared from it.
    db::Database db;
    db::Statement byKeyYear, byKey, title, cast, name, akas, people, creditCount, credits, brief;
};

OfflineTitles::OfflineTitles(const std::string& dbPath) : path_(dbPath)
{
    if (!std::filesystem::exists(dbPath))
        throw db::Error("no title database at " + dbPath);
    // A connection outside the pool, closed when the constructor ends. The two statements below
    // are declared after it and so go before it.
    auto probe = open();
    db::Statement format = probe->db.prepare("SELECT value FROM meta WHERE key = 'format'");
    if (!format.step() || format.text(0) != "1")
        throw db::Error(dbPath + " is not a title database of this service (import it again)");
    format.reset();
    db::Statement stamp = probe->db.prepare("SELECT value FROM meta WHERE key = 'import'");
    // A database without this row is still accepted, with an empty stamp.
    stamp_ = stamp.step() ? std::string(stamp.text(0)) : std::string();
    stamp.reset();
    // The pool keeps this pointer for opening further connections, so the object must stay where
    // it is.
    pool_ = std::make_unique<db::Pool<Conn>>([this] { return open(); });
}

// Defined here because destroying the pool needs the complete Conn, which the header only
// declares.
OfflineTitles::~OfflineTitles() = default;

std::unique_ptr<OfflineTitles::Conn> OfflineTitles::open() const { return std::make_unique<Conn>(path_); }

namespace {

// The title in the asked language: a release title of its region, else one marked with its
// language; none when the datasets have neither. Every release title goes to names when given.
std::optional<std::string> localTitle(db::Statement& akas, int64_t id, const Language& want,
                                      std::vector<std::string>* names = nullptr)
{
    // Without a language the rows serve only to fill names, so with neither there is nothing to
    // read.
    if (want.lang.empty() && !names)
        return std::nullopt;
    std::optional<std::string> best;
    // Region counts 4, language 2 and the display flag 1. For "fr" with region "FR", an FR row
    // without a language scores 4 and beats a displayed CA row marked "fr" with 3; an FR row
    // marked with another language scores 0.
    int bestScore = 0;
    akas.bind(1, id);
    while (akas.step()) {
        if (names)
            names->emplace_back(akas.text(0));
        if (want.lang.empty())
            continue;
        const std::string_view region = akas.isNull(1) ? std::string_view() : akas.text(1);
        const std::string_view lang = akas.isNull(2) ? std::string_view() : akas.text(2);
        int score = 0;
        if (!want.region.empty() && region == want.region && (lang.empty() || lang == want.lang))
            score += 4;
        if (lang == want.lang)
            score += 2;
        if (score > 0 && akas.integer(3))
            score += 1;
        // Strictly greater, so the first of equal rows stays and a row scoring 0 is never taken.
        if (score > bestScore) {
            bestScore = score;
            best = std::string(akas.text(0));
        }
    }
    // SQLite refuses to bind a statement that is still in the middle of its rows, so each use ends
    // with a reset.
    akas.reset();
    return best;
}

// Gives "" when no row has the id, which titleFields() takes as a director to leave out.
std::string personName(db::Statement& name, int64_t id)
{
    name.bind(1, id);
    std::string out = name.step() ? std::string(name.text(0)) : std::string();
    name.reset();
    return out;
}

} // namespace

// An unknown id gives an empty object, by which lookup() tells that there is no such title. When
// given, names gains the primary, the original and every release title, repeats included.
Json OfflineTitles::titleFields(Conn& c, int64_t id, const std::string& language, std::vector<std::string>* names)
{
    Json out = Json::object();
    db::Statement& t = c.title;
    t.bind(1, id);
    if (!t.step()) {
        t.reset();
        return out;
    }
    const Kind kind = Kind(t.integer(0));
    const bool series = isSeries(kind);
    out["media_type"] = series ? "tv" : "movie";
    out["imdb_id"] = titleKey(id);
    out["title"] = std::string(t.text(1));
    // Goes with the primary title; both are replaced together at the end if a local title turns
    // up.
    out["language"] = "en";
    if (!t.isNull(2))
        out["release_date"] = std::to_string(t.integer(2));
    if (series && !t.isNull(3)) {
        // The datasets tell an ended series only by its end year.
        out["status"] = "Ended";
        out["end_date"] = std::to_string(t.integer(3));
    }
    if (!t.isNull(4) && t.integer(4) > 0)
        out["runtime_minutes"] = t.integer(4);
    Json genres = Json::array();
    if (!t.isNull(5))
        for (std::string_view g : commaList(t.text(5)))
            genres.push_back(std::string(g));
    out["genres"] = std::move(genres);
    if (!t.isNull(6))
        out["rating"] = t.real(6);
    if (!t.isNull(7))
        out["vote_count"] = t.integer(7);
    // Copied because the column text ends with the reset, while the list is cut up only after it.
    const std::string directors = t.isNull(8) ? std::string() : std::string(t.text(8));
    if (names) {
        names->push_back(out["title"].get<std::string>());
        if (!t.isNull(9))
            names->emplace_back(t.text(9));
    }
    t.reset();

    std::string director;
    for (std::string_view d : commaList(directors)) {
        const std::string n = personName(c.name, parseId(d, "nm"));
        if (n.empty())
            continue;
        if (!director.empty())
            director += ", ";
        director += n;
    }
    if (!director.empty())
        out["director"] = director;

    Json cast = Json::array();
    c.cast.bind(1, id).bind(2, int64_t(kCastLimit));
    while (c.cast.step()) {
        Json m = Json::object();
        m["name"] = std::string(c.cast.text(0));
        // A cast entry has this key even when it is empty, unlike a credit in person(), which
        // leaves it out.
        m["character"] = c.cast.isNull(1) ? std::string() : std::string(c.cast.text(1));
        cast.push_back(std::move(m));
    }
    c.cast.reset();
    out["cast"] = std::move(cast);

    // Called even without a language when names is given, since this also collects the release
    // titles.
    if (const auto local = localTitle(c.akas, id, languageOf(language), names)) {
        out["title"] = *local;
        out["language"] = language;
    }
    return out;
}

int64_t OfflineTitles::match(const std::string& title, const std::string& type, int year)
{
    const std::string norm = normalizeTitle(title);
    // Text of nothing but punctuation normalizes to "" and must not be searched for.
    if (norm.empty())
        return 0;
    auto c = pool_->take();
    std::vector<Candidate> all;
    // Group 0 is read as movies and 1 as series; a type other than "movie" or "tv" searches both.
    for (const int grp : {0, 1}) {
        if ((type == "movie" && grp == 1) || (type == "tv" && grp == 0))
            continue;
        db::Statement& q = year > 0 ? c->byKeyYear : c->byKey;
        q.bind(1, norm).bind(2, int64_t(grp));
        // For 1999 this reads 1998 to 2000, the span bestCandidate() accepts. Rows with a null
        // year fall outside any BETWEEN.
        if (year > 0)
            q.bind(3, int64_t(year - 1)).bind(4, int64_t(year + 1));
        // The kind is only as fine as the group: a TV movie is a plain Movie here, which is enough
        // for isSeries().
        while (q.step())
            all.push_back(Candidate{q.integer(0), grp ? Kind::TvSeries : Kind::Movie,
                                    q.isNull(2) ? 0 : int(q.integer(2)), q.integer(3)});
        q.reset();
    }
    const Candidate* best = bestCandidate(all, type, year);
    return best ? best->id : 0;
}

// The id wins over title, type and year, which are not checked against it. A malformed or unknown
// id falls back to the title search.
Part OfflineTitles::lookup(const TitleQuery& query, Deadline deadline)
{
    if (pastDeadline(deadline))
        return failed();
    try {
        int64_t id = 0;
        Part part{Outcome::Found};
        if (!query.imdbId.empty()) {
            id = parseId(query.imdbId, "tt");
            auto c = pool_->take();
            part.fields = id ? titleFields(*c, id, query.language, &part.names) : Json::object();
            if (!part.fields.empty())
                return part;
            // Clears an id that found nothing, so that a query without a title ends as not found.
            // The connection is given up at the end of this block, before match() takes its own.
            id = 0;
        }
        if (!query.title.empty())
            id = match(query.title, query.type, query.year);
        if (!id)
            return notFound();
        auto c = pool_->take();
        part.fields = titleFields(*c, id, query.language, &part.names);
        if (part.fields.empty())
            return notFound();
        return part;
    } catch (const db::Error&) {
        return failed();
    }
}

Part OfflineTitles::person(const PersonQuery& query, Deadline deadline)
{
    if (pastDeadline(deadline))
        return failed();
    const std::string norm = normalizeTitle(query.name);
    if (norm.empty())
        return notFound();
    try {
        auto c = pool_->take();
        struct Person {
            int64_t id;
            std::string name;
            std::string knownFor;
            int64_t credits;
        };
        std::vector<Person> people;
        c->people.bind(1, norm);
        while (c->people.step())
            people.push_back(Person{c->people.integer(0), std::string(c->people.text(1)),
                                    c->people.isNull(2) ? std::string() : std::string(c->people.text(2)), 0});
        c->people.reset();
        if (people.empty())
            return notFound();
        // A name several people share goes to the one with the most credits.
        for (Person& p : people) {
            c->creditCount.bind(1, p.id);
            p.credits = c->creditCount.step() ? c->creditCount.integer(0) : 0;
            c->creditCount.reset();
            // Known-for titles count on top even if they are also among the principals: 3 rows and
            // 4 known-for titles weigh 7. The sum only ranks people.
            p.credits += int64_t(commaList(p.knownFor).size());
        }
        // The larger id compares as less, so among equal counts the lowest id wins. The list is
        // not empty here, so the iterator can be dereferenced.
        const Person& who = *std::max_element(people.begin(), people.end(), [](const Person& a, const Person& b) {
            return a.credits != b.credits ? a.credits < b.credits : a.id > b.id;
        });

        struct Credit {
            int64_t id;
            std::string character;
            int64_t votes = 0;
        };
        std::vector<Credit> credits;
        std::unordered_set<int64_t> seen;
        c->credits.bind(1, who.id);
        // Several rows of one person for the same title give one credit, with the character of the
        // first row read.
        while (c->credits.step())
            if (seen.insert(c->credits.integer(0)).second)
                credits.push_back(Credit{c->credits.integer(0),
                                         c->credits.isNull(1) ? std::string() : std::string(c->credits.text(1))});
        c->credits.reset();
        // Known-for titles come second, so one already credited keeps its character.
        for (std::string_view t : commaList(who.knownFor))
            if (const int64_t id = parseId(t, "tt"); id && seen.insert(id).second)
                credits.push_back(Credit{id, {}});

        const Language want = languageOf(query.language);
        Json list = Json::array();
        std::vector<std::pair<int64_t, Json>> rows;
        for (Credit& cr : credits) {
            c->brief.bind(1, cr.id);
            // A credit whose title is not in titles is dropped.
            if (c->brief.step()) {
                Json item = Json::object();
                const bool series = isSeries(Kind(c->brief.integer(0)));
                item["title"] = std::string(c->brief.text(1));
                item["media_type"] = series ? "tv" : "movie";
                item["imdb_id"] = titleKey(cr.id);
                if (!c->brief.isNull(2))
                    item["release_date"] = std::to_string(c->brief.integer(2));
                if (!cr.character.empty())
                    item["character"] = cr.character;
                rows.emplace_back(c->brief.integer(3), std::move(item));
            }
            c->brief.reset();
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Cut before the loop below, which may run a query on akas for each row left.
        if (rows.size() > size_t(kCreditLimit))
            rows.resize(kCreditLimit);
        for (auto& [votes, item] : rows) {
            if (const auto local = localTitle(c->akas, parseId(item["imdb_id"].get<std::string>(), "tt"), want))
                item["title"] = *local;
            list.push_back(std::move(item));
        }
        // A person with no listed titles is still Found, with an empty credits array.
        Json fields = Json::object();
        fields["name"] = who.name;
        fields["imdb_id"] = personKey(who.id);
        fields["credits"] = std::move(list);
        return Part{Outcome::Found, std::move(fields)};
    } catch (const db::Error&) {
        return failed();
    }
}

} // namespace enrich::imdb
