// How titles and names are compared: the same text of a catalogue, of TMDB and of IMDb's
// datasets gives the same key whatever its case, accents and punctuation.
#pragma once

#include <string>
#include <string_view>

namespace enrich {

// Lower case (Unicode case folding), accents dropped (compatibility decomposition, marks removed:
// Arabic harakat too), the Arabic tatweel and invisible format characters dropped, "&" read as
// "and", apostrophes dropped ("Schindler's" is "schindlers"), every other character that is not a
// letter or digit a blank, blanks collapsed and trimmed.
// "Amélie & Nino: L'Été!" gives "amelie and nino lete".
std::string normalizeTitle(std::string_view text);

} // namespace enrich
