// The app reads each answer field as one JSON kind and drops the whole answer on a wrong one, so
// every answer leaves the service in that shape: a field of the wrong kind is left out.
#pragma once

#include "source.h"

#include <string_view>

namespace enrich {

// "/v1/enrich": "media_type" "tv" or "movie"; "imdb_id" "tt" and digits; "release_date" and
// "end_date" text beginning with a year; "runtime_minutes", "rating", "vote_count", "tmdb_id"
// numbers; "genres" a list of text; "cast" a list of objects with a "name"; "poster_url" and each
// "profile_url" absolute http(s) addresses; the other texts text.
Json shapeTitle(const Json& in);
// "/v1/person": "credits" a list of objects with a "title".
Json shapePerson(const Json& in);
// "/v1/warnings": none when "item_id" is below 1 (the app would count the title as unrated).
std::optional<Json> shapeWarnings(const Json& in);

bool isHttpUrl(std::string_view text);
bool isImdbTitleId(std::string_view text);

} // namespace enrich
