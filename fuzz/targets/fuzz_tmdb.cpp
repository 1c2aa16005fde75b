// TMDB's answers as the enrichment service reads them: the same body through every reader (the
// configuration, searches, find, a movie, a series, people and a person), and what each gives
// must be what the app's reader takes without failing the answer.
#include "fuzz_input.h"

#include "upstream/tmdb_reader.h"

#include <string>

using namespace fuzz_input;
using enrich::Json;
namespace tmdb = enrich::upstream::tmdb;

namespace {

// Handed to the title and person readers in the context, and then the prefix that url() demands of
// the picture addresses they return.
const std::string kBase = "https://images.example.test/t/p/";

// An absent key passes, but a key present with null or a number fails. contains must come first,
// since indexing a const object by a missing key is undefined.
bool text(const Json& o, const char* key) { return !o.contains(key) || o[key].is_string(); }

// As with text(), absence is fine and null is not; a present address must also begin with kBase,
// so one built on another base fails.
bool url(const Json& o, const char* key)
{
    return !o.contains(key) || (o[key].is_string() && o[key].get<std::string>().starts_with(kBase));
}

// Holds a title to two kinds of rule: optional fields are tested only when present, while genres
// and cast are indexed directly, so a reader has to write both lists even when they are empty.
void checkTitle(const Json& f, const char* kind)
{
    // A missing media_type falls back to an empty text, which equals neither kind and so fails.
    check(f.value("media_type", "") == kind, "the media type is the one asked");
    for (const char* key :
         {"imdb_id", "title", "status", "end_date", "overview", "certification", "director", "language"})
        check(text(f, key), "a text field is text", QString::fromLatin1(key));
    // 0 and 95 pass; -1 fails on its sign, and 95.0 fails because JSON holds it as a
    // floating-point number.
    for (const char* key : {"tmdb_id", "runtime_minutes", "vote_count"})
        check(!f.contains(key) || (f[key].is_number_integer() && f[key].get<long long>() >= 0),
              "a count is a whole number", QString::fromLatin1(key));
    check(!f.contains("rating") || f["rating"].is_number_float() || f["rating"].is_number(), "a rating is a number");
    // Ten characters are a four-digit year, two two-digit parts and two hyphens.
    check(!f.contains("release_date") || f["release_date"].get<std::string>().size() == 10, "a date is YYYY-MM-DD");
    // A missing status reads as empty text, so an end date without a status fails too.
    check(!f.contains("end_date") || f.value("status", "") == "Ended" || f.value("status", "") == "Canceled",
          "an end date only for a finished series");
    check(!f.contains("imdb_id") || f["imdb_id"].get<std::string>().starts_with("tt"), "an IMDb id starts with tt");
    check(url(f, "poster_url"), "a poster is under the image base");
    check(f["genres"].is_array(), "genres are a list");
    for (const Json& g : f["genres"])
        check(g.is_string() && !g.get<std::string>().empty(), "a genre is a name");
    // The bound is inclusive: 20 members pass and 21 fail.
    check(f["cast"].is_array() && f["cast"].size() <= 20, "the cast is a short list");
    for (const Json& m : f["cast"])
        check(m.is_object() && m["name"].is_string() && !m["name"].get<std::string>().empty() && text(m, "character") &&
                  url(m, "profile_url"),
              "a cast member has a name, a character and maybe a picture");
    (void)f.dump(); // valid UTF-8 all through: dump() would throw
}

} // namespace

// Sends one body through each reader in turn, independently of the others. A reader that returns
// nothing has refused the body, which is allowed; only what a reader does return is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The context is fixed for the run. The image base read from the body below is checked on its
    // own and never replaces kBase.
    const tmdb::Context context{kBase, "fr", "FR"};

    if (const auto base = tmdb::readImageBase(body))
        check(base->ends_with('/') && (base->starts_with("https://") || base->starts_with("http://")),
              "an image base is an http(s) address ending in /");
    // The same body is read under both kinds, and the results must carry the kind asked for,
    // whatever the body itself suggests.
    for (const char* kind : {"movie", "tv"}) {
        if (const auto hits = tmdb::readSearch(body, kind))
            for (const tmdb::Candidate& c : *hits)
                check(c.id > 0 && c.mediaType == kind && c.votes >= 0, "a hit has an id and its kind");
        if (const auto f = tmdb::readTitle(body, kind, context))
            checkTitle(*f, kind);
    }
    // No kind is passed to readFind, so each hit must state its own, and either one is accepted.
    if (const auto hits = tmdb::readFind(body))
        for (const tmdb::Candidate& c : *hits)
            check(c.id > 0 && (c.mediaType == "movie" || c.mediaType == "tv"), "a found title has an id and a kind");
    if (const auto people = tmdb::readPeople(body))
        for (const tmdb::PersonCandidate& p : *people)
            check(p.id > 0 && !p.name.empty(), "a person has an id and a name");
    if (const auto person = tmdb::readPerson(body, context)) {
        check(text(*person, "name") && url(*person, "profile_url"), "a person has a name and maybe a picture");
        // People's ids start with nm where titles' start with tt, so a title's id on a person is
        // caught here.
        check(!person->contains("imdb_id") || (*person)["imdb_id"].get<std::string>().starts_with("nm"),
              "a person's IMDb id is one of a person");
        // Credits are indexed without a contains test, so a person has to carry the list even when
        // it is empty.
        check((*person)["credits"].is_array() && (*person)["credits"].size() <= 300, "credits are a bounded list");
        for (const Json& c : (*person)["credits"])
            check(c["title"].is_string() && !c["title"].get<std::string>().empty() &&
                      (c["media_type"] == "movie" || c["media_type"] == "tv") && url(c, "poster_url"),
                  "a credit is a titled movie or series");
        (void)person->dump();
    }
    return 0;
}
