/*
 * Keeps the profiles as one list of JSON texts in the preferences, and the active id in memory,
 * where key() takes it to build per-profile keys. A change reads the whole list, alters it and
 * writes it back, so a failed read throws before anything is overwritten. init() has to run before
 * keys are built, because until then the default id is the active one, whatever the store holds.
 */
#include "profile_service.h"

#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

struct State {
    QString activeId = pref::kActiveProfileDefault;
    qint64 lastIdMs = 0;
};

State& state()
{
    // Allocated once and never deleted, so code running during program exit can still reach it.
    static auto* s = new State;
    return *s;
}

[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

QList<Profile> readProfiles()
{
    const auto stored = Preferences::getStringList(pref::kProfiles);
    // Read as the default profile, a value of another type would be overwritten by the next add.
    if (!stored && Preferences::contains(pref::kProfiles))
        fail(QStringLiteral("Profile: \"%1\" does not hold a list of profiles").arg(pref::kProfiles));
    // An empty store reads as the default profile, so the result has at least one entry. The first
    // addProfile() therefore stores two: the default one and the new one.
    if (!stored || stored->isEmpty())
        return {Profile::defaultProfile()};
    QList<Profile> list;
    for (const QString& text : *stored) {
        // With exceptions turned off, parse() reports bad text through a discarded value. One bad
        // entry fails the whole read; if it were skipped, the next write would drop it from the
        // store.
        const Json json = Json::parse(text.toStdString(), nullptr, false);
        if (json.is_discarded())
            fail(QStringLiteral("Profile: a stored profile is not valid JSON"));
        auto profile = Profile::fromJson(json);
        if (!profile)
            fail(profile.error());
        list.append(std::move(profile).value());
    }
    return list;
}

void writeProfiles(const QList<Profile>& list)
{
    QStringList texts;
    for (const Profile& p : list)
        texts.append(QString::fromStdString(p.toJson().dump()));
    if (!Preferences::setStringList(pref::kProfiles, texts))
        fail(Preferences::lastError());
}

void setActiveId(const QString& id)
{
    state().activeId = id; // keys built from here on use the new profile, even if storing fails
    if (!Preferences::setString(pref::kActiveProfile, id))
        fail(Preferences::lastError());
}

} // namespace

QCoro::Task<void> ProfileService::init()
{
    // The id is not checked against the list here; activeNow() copes with one that no profile has.
    state().activeId = Preferences::getString(pref::kActiveProfile).value_or(pref::kActiveProfileDefault);
    co_return;
}

QString ProfileService::activeProfileId() { return state().activeId; }

QCoro::Task<QList<Profile>> ProfileService::getProfiles() { co_return readProfiles(); }

namespace {
Profile activeNow()
{
    const QList<Profile> list = readProfiles();
    for (const Profile& p : list) {
        if (p.id == state().activeId)
            return p;
    }
    // Relies on readProfiles() not returning an empty list.
    return list.first();
}
} // namespace

QCoro::Task<Profile> ProfileService::getActiveProfile() { co_return activeNow(); }

bool ProfileService::activeIsKid()
{
    try {
        return activeNow().isKid;
    } catch (const std::exception&) {
        return true; // unreadable profiles: the lock's lists stay hidden
    }
}

QCoro::Task<void> ProfileService::setActive(QString id)
{
    setActiveId(id);
    co_return;
}

QCoro::Task<bool> ProfileService::addProfile(Profile profile)
{
    QList<Profile> list = readProfiles();
    if (list.size() >= kMaxProfiles)
        co_return false;
    list.append(std::move(profile));
    writeProfiles(list);
    co_return true;
}

QCoro::Task<bool> ProfileService::addNamed(QString name, QString avatar, bool isKid)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    Profile profile;
    profile.id = generateId();
    profile.name = trimmed;
    profile.avatar = avatar.isEmpty() ? Profile::avatars().constFirst() : avatar;
    profile.isKid = isKid;
    co_return co_await addProfile(profile);
}

QCoro::Task<bool> ProfileService::deleteProfile(QString id)
{
    QList<Profile> list = readProfiles();
    if (list.size() <= 1)
        co_return false;
    // The shorter list is stored before the active id moves, so if that write throws, the active
    // profile stays as it was.
    list.removeIf([&](const Profile& p) { return p.id == id; });
    writeProfiles(list);
    if (id == state().activeId && !list.isEmpty())
        setActiveId(list.first().id);
    co_return true;
}

QString ProfileService::generateId()
{
    // Two profiles of one millisecond, or a clock set back, must not share their keys.
    static const QString prefix = QStringLiteral("profile_");
    QSet<qint64> taken;
    // Parses the texts itself instead of calling readProfiles(), so an unreadable entry is passed
    // over and does not stop an id from being made.
    for (const QString& text : Preferences::getStringList(pref::kProfiles).value_or(QStringList())) {
        const Json json = Json::parse(text.toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("id") || !json["id"].is_string())
            continue;
        const QString id = QString::fromStdString(json["id"].get<std::string>());
        bool ok = false;
        // Ids without the prefix, or with something other than a number after it, leave ok false
        // and cannot collide with a generated one.
        const qint64 ms = id.startsWith(prefix) ? id.mid(prefix.size()).toLongLong(&ok) : 0;
        if (ok)
            taken.insert(ms);
    }
    State& s = state();
    // lastIdMs covers ids handed out in this run but not stored yet, and taken covers the stored
    // ones. With 1000 and 1001 taken, a clock at 1000 and lastIdMs at 0, the loop stops at 1002.
    qint64 ms = std::max(Clock::nowMs(), s.lastIdMs + 1);
    while (taken.contains(ms))
        ++ms;
    s.lastIdMs = ms;
    return prefix + QString::number(ms);
}
QString ProfileService::key(const QString& suffix) { return activeProfileId() + QLatin1Char('_') + suffix; }
