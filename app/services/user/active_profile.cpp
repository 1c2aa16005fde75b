/*
 * Works out the active profile's id afresh on each call, so no id is kept here across a profile
 * switch.
 */
#include "active_profile.h"

#include "profile_service.h"

#include "base/pref_keys.h"

namespace active_profile {

namespace {
std::function<QString()>& source()
{
    // Never deleted, so the reference stays valid even while other static objects are being
    // destroyed.
    static auto* s = new std::function<QString()>;
    return *s;
}
} // namespace

QString id()
{
    const auto& s = source();
    const QString current = s ? s() : ProfileService::activeProfileId();
    return current.isEmpty() ? QString(pref::kActiveProfileDefault) : current;
}

QString key(const QString& suffix) { return id() + QLatin1Char('_') + suffix; }

void setSource(std::function<QString()> fn) { source() = std::move(fn); }

} // namespace active_profile
