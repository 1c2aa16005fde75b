// How the title sources' parts become an answer about one title. The app keeps an answer for its
// whole run and maps its IMDb id to its TMDB id, so two titles in one answer would stay wrong.
#pragma once

#include "source.h"

#include <string>
#include <vector>

namespace enrich::title_merge {

// "tt" and digits as the part names it; "" when it names none or found nothing.
std::string imdbIdOf(const Part& part);

// Whether two found parts are one title: only an IMDb id both name proves it. A name, a type and a
// year that agree do not: two films share them.
bool sameTitle(const Part& a, const Part& b);

// The part the answer is about, or -1 when none found anything: one that holds an asked id; else,
// in the sources' order, the first naming an IMDb id (so that the others can be asked by it), then
// the first found.
int anchorOf(const std::vector<Part>& parts, const TitleQuery& query);

} // namespace enrich::title_merge
