// How the title sources' parts become an answer about one title. The app keeps an answer for its
// whole run and maps its IMDb id to its TMDB id, so two titles in one answer would stay wrong.
#pragma once

#include "source.h"

#include <string>
#include <vector>

namespace enrich::title_merge {

// "tt" and digits as the part names it; "" when it names none or found nothing.
std::string imdbIdOf(const Part& part);

// Whether two found parts are one title: the same IMDb id; or, where one of them names none, a
// name in common once normalised (any of either side's names), the same type, and years at most
// one apart (or both unknown).
bool sameTitle(const Part& a, const Part& b);

// The part the answer is about, or -1 when none found anything: one that holds an asked id; else,
// in the sources' order, the first exact match naming an IMDb id, then the first exact match, then
// a loose hit (which so never sets the id over an exact match).
int anchorOf(const std::vector<Part>& parts, const TitleQuery& query);

} // namespace enrich::title_merge
