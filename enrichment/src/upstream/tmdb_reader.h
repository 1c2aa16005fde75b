// TMDB's v3 answers read into what the service answers: each reader takes one body as TMDB sends
// it and gives nothing when the body is not the JSON object that answer is.
#pragma once

#include "source.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enrich::upstream::tmdb {

// What a title's answer depends on besides TMDB's body.
struct Context {
    std::string imageBase; // absolute http(s) base ending in "/", as /configuration gives it; "": no images
    std::string language;  // the language the texts were asked in ("fr", "en-US")
    std::string region;    // ISO 3166-1 country whose certification is wanted ("FR", "US")
};

// One hit of a search or a find.
struct Candidate {
    long long id = 0;
    std::string mediaType; // "movie" or "tv"
    std::string title;
    std::string originalTitle;
    std::string date; // "YYYY-MM-DD" or ""
    long long votes = 0;
    double popularity = 0;
};

struct PersonCandidate {
    long long id = 0;
    std::string name;
    double popularity = 0;
};

// The language sent to TMDB and named in the answer: "xx" or "xx-YY", else "en-US".
std::string language(std::string_view asked);
// The country whose certification fits a language: its region when it names one ("en-GB" -> GB),
// else the country most associated with the language ("fr" -> FR, "en" -> US), else US.
std::string region(std::string_view language);

// images.secure_base_url of /configuration (http(s), given a trailing "/"), or nothing.
std::optional<std::string> readImageBase(std::string_view body);
// A /search/movie or /search/tv answer's results, in TMDB's order.
std::optional<std::vector<Candidate>> readSearch(std::string_view body, std::string_view mediaType);
// A /find answer: its movie results, then its tv results.
std::optional<std::vector<Candidate>> readFind(std::string_view body);
// A /movie/{id} or /tv/{id} answer with credits, release_dates or content_ratings, and
// external_ids appended: the answer fields of one title. With alternative_titles and translations
// appended too, its alternative and translated titles go to names when given.
std::optional<Json> readTitle(std::string_view body, std::string_view mediaType, const Context& context,
                              std::vector<std::string>* names = nullptr);
// A /search/person answer's results, in TMDB's order.
std::optional<std::vector<PersonCandidate>> readPeople(std::string_view body);
// A /person/{id} answer with combined_credits appended: "name", "tmdb_id", "imdb_id",
// "profile_url" and "credits" (the titles, best known first).
std::optional<Json> readPerson(std::string_view body, const Context& context);

// The address of an image: base, size segment, file path. "" when the path is not one of TMDB's
// ("/" then a file name) or there is no base.
std::string imageUrl(const std::string& base, std::string_view size, std::string_view path);

} // namespace enrich::upstream::tmdb
