// The active profile as the per-profile stores see it: its id and the keys built from it.
#pragma once

#include <QString>

#include <functional>

namespace active_profile {

// The id of the active profile at this moment, as ProfileService has it; "default" when empty.
QString id();
// "<id>_<suffix>", built at the moment of use so a profile switch takes effect at once.
QString key(const QString& suffix);
// Replaces where the id comes from (tests); an empty function goes back to ProfileService.
void setSource(std::function<QString()> source);

} // namespace active_profile
