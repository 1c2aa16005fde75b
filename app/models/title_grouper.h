// What provider titles say beyond their name.
#pragma once

#include <QString>

#include <optional>

namespace title_grouper {

// The year a provider title carries: the first "(2019)", else the last year after a dash, en dash
// or full stop ("- 2015 - 4K"); only 1900 to 2100. A bare year after a blank is not one.
std::optional<int> parseYear(const QString& title);

// The key two titles of one film share: lower case, "(1999)" dropped, only a-z and 0-9 kept
// ("Night Train (1999)" gives "nighttrain"). The actor matches and the search use it.
QString normKey(const QString& title);

} // namespace title_grouper
