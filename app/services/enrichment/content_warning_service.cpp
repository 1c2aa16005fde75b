/*
 * Finds the content warnings of a title in three places in turn: the in-memory cache, the stored
 * preferences, then the enrichment service. Whatever a later place yields is copied into the
 * earlier ones, so that the next call stops sooner. Service answers and stored entries use
 * different JSON field names and therefore have a reader each, but both readers give a rating
 * whole or not at all. The process-wide State holds the cache, the preload flag and an optional
 * source that replaces the whole lookup. The cache and the stored entries share one key, the IMDb
 * id or else the raw title.
 */
#include "content_warning_service.h"

#include "base/pref_keys.h"
#include "enrichment_endpoint.h"

#include "base/clock.h"
#include "base/http_client.h"
#include "base/preferences.h"
#include "models/json_fields.h"
#include "readers/json_depth.h"

#include <QHash>
#include <QRegularExpression>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// An older version kept an enrichment key of its own here; nothing reads it any more.
constexpr qint64 kFreshMs = 7LL * 24 * 60 * 60 * 1000;
constexpr auto kConnectDeadline = 10s;
constexpr auto kDeadline = 14s;

// Shared by all calls of the process. An entry without a value reads as none in getCached and is
// asked for again by getWarnings, but it still counts as present for the preload.
struct State {
    QHash<QString, std::optional<ContentRating>> cache; // no value: the last fetch failed
    bool diskPreloaded = false;
    ContentWarningService::Source source;
};

// Built on first use and not deleted, so code that still runs during process exit finds a live
// object.
State& state()
{
    static auto* s = new State;
    return *s;
}

// Limits a JSON number to what an int vote count can hold: -3 becomes 0 and 3000000000 becomes
// 2147483647. A plain cast would turn the second into a negative count.
int clampedInt(qint64 v) { return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max())); }

// Writes the field names that loadFromDisk reads ("yesVotes", "description"), not those of the
// service ("yes", "topic"); rename them in both functions or in neither. The time of writing goes
// in as "cachedAt", from which the age is counted later.
void saveToDisk(const QString& key, const ContentRating& r)
{
    Json warnings = Json::array();
    for (const ContentWarning& w : r.warnings)
        warnings.push_back({{"category", JsonFields::str(w.category)},
                            {"description", JsonFields::str(w.description)},
                            {"yesVotes", w.yesVotes},
                            {"noVotes", w.noVotes}});
    const Json doc = {{"title", JsonFields::str(r.title)},
                      {"itemId", r.itemId},
                      {"answeredTopics", r.answeredTopics},
                      {"warnings", std::move(warnings)},
                      {"cachedAt", Clock::nowMs()}};
    Preferences::setString(pref::contentWarning(key), QString::fromStdString(doc.dump())); // a failure is ignored
}

// Gives none for a missing, unparsable, expired or incomplete entry alike, so the caller simply
// goes on to the service. The old entry is left in place until saveToDisk overwrites it.
std::optional<ContentRating> loadFromDisk(const QString& key)
{
    const std::optional<QString> text = Preferences::getString(pref::contentWarning(key));
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    JsonFields f(doc, "stored warnings");
    // The limit is 604800000 ms; an entry of exactly that age is still used, one millisecond more
    // is too old.
    if (Clock::nowMs() - f.truncated("cachedAt") > kFreshMs)
        return std::nullopt;
    const Json* list = f.list("warnings");
    if (!list)
        return std::nullopt;
    ContentRating r;
    for (const Json& item : *list) {
        JsonFields w(item, "stored warning");
        ContentWarning warning;
        warning.category = w.textForm("category");
        warning.description = w.textForm("description");
        warning.yesVotes = clampedInt(w.truncated("yesVotes"));
        warning.noVotes = clampedInt(w.truncated("noVotes"));
        f.adopt(w);
        r.warnings << warning;
    }
    r.title = f.textForm("title");
    r.itemId = f.truncated("itemId");
    // A missing count falls back to the number of warnings read, so three warnings give 3, while a
    // stored 0 stays 0.
    r.answeredTopics = f.has("answeredTopics") ? clampedInt(f.truncated("answeredTopics")) : int(r.warnings.size());
    if (!f.ok())
        return std::nullopt;
    return r;
}

// Sends every identifier it has. An IMDb id counts only when it starts with "tt" and a TMDB id
// only when positive. "Dune (2021)" with neither id gives title=Dune and year=2021. The result is
// empty when there is nothing to ask by or no service address, and the caller treats both the same
// way.
QUrl warningsUrl(const std::optional<QString>& imdbId, const QString& title, int tmdbId)
{
    static const QRegularExpression year(QStringLiteral("(19|20)\\d{2}"));
    enrichment_endpoint::Query query;
    if (imdbId && imdbId->startsWith(QLatin1String("tt")))
        query.append({QStringLiteral("imdb"), *imdbId});
    if (tmdbId > 0)
        query.append({QStringLiteral("tmdb"), QString::number(tmdbId)});
    if (const QString clean = ContentWarningService::cleanTitle(title); !clean.isEmpty()) {
        query.append({QStringLiteral("title"), clean});
        // Matched against the raw title, because cleanTitle has already taken the year out of the
        // cleaned one.
        if (const QRegularExpressionMatch m = year.match(title); m.hasMatch())
            query.append({QStringLiteral("year"), m.captured(0)});
    }
    if (query.isEmpty())
        return {};
    return enrichment_endpoint::address(enrichment_endpoint::preferredBase(), u"/v1/warnings", query);
}

} // namespace

// The answer of the service: "warnings" of {"category","topic","yes","no"}, "title", "item_id", "answered".
std::optional<ContentRating> ContentWarningService::readAnswer(const QByteArray& body, const QString& askedTitle)
{
    // Every later copy or text form of a value recurses once per level.
    if (json_depth::exceeds(std::string_view(body.constData(), size_t(body.size()))))
        return std::nullopt;
    const Json doc = Json::parse(body.constBegin(), body.constEnd(), nullptr, false); // strict UTF-8
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    JsonFields f(doc, "warnings");
    ContentRating r;
    // An answer without this list still makes a rating, only one without warnings; loadFromDisk
    // rejects a stored entry in that case.
    if (const Json* list = f.list("warnings")) {
        for (const Json& item : *list) {
            // An element that is no object is passed over and does not spoil the rest of the
            // answer.
            if (!item.is_object())
                continue;
            JsonFields w(item, "warning");
            ContentWarning warning;
            warning.category = w.textForm("category", QStringLiteral("Other"));
            warning.description = w.textForm("topic");
            warning.yesVotes = clampedInt(w.truncated("yes"));
            warning.noVotes = clampedInt(w.truncated("no"));
            f.adopt(w);
            r.warnings << warning;
        }
    }
    r.title = f.textForm("title", askedTitle);
    r.itemId = f.truncated("item_id");
    r.answeredTopics = f.has("answered") ? clampedInt(f.truncated("answered")) : int(r.warnings.size());
    if (!f.ok())
        return std::nullopt;
    return r;
}

// Has no co_await, so the key has been dealt with by the time the call returns, even if the task
// is not awaited.
QCoro::Task<void> ContentWarningService::purgeLegacyApiKey()
{
    if (Preferences::contains(pref::kLegacyWarningsApiKey))
        Preferences::remove(pref::kLegacyWarningsApiKey); // a failure leaves the old key where it was, harmlessly
    co_return;
}

// Applies the patterns in a fixed order. "|FR| Dune VOSTFR (2021) FHD" loses the year, then
// VOSTFR, then the |FR| mark, then FHD, and ends as "Dune". Year and language tag are replaced by
// a blank because their patterns swallow the blanks on both sides: "Dune (2021) Part Two" would
// otherwise become "DunePart Two".
QString ContentWarningService::cleanTitle(const QString& title)
{
    // The language tags go only as whole words, so "Revolution" keeps its "vo".
    static const QRegularExpression yearInParens(QStringLiteral("\\s*\\(\\d{4}\\)\\s*"));
    // Needs a blank in front, so a title that is nothing but a number, such as "1917", survives.
    static const QRegularExpression trailingNumber(QStringLiteral("\\s+\\d{4}\\s*$"));
    // Applied after the trailing number, so "Dune F 2021" first becomes "Dune F" and then "Dune".
    static const QRegularExpression trailingLetter(QStringLiteral("\\s+[a-zA-Z]\\s*$"));
    static const QRegularExpression languageTag(
        QStringLiteral("\\s*\\b(VOSTFR|VOST|VF|VO|MULTI|FRENCH|ENGLISH|ARABIC)\\b\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression providerPrefix(QStringLiteral("\\|[A-Z]{2}\\|\\s*"));
    static const QRegularExpression stars(QStringLiteral("[\u272A\u2606\u2605\u272F]\\s*"));
    // The two raised letters stand outside the word boundaries, so they also go when attached to a
    // word.
    static const QRegularExpression quality(QStringLiteral("\\b(FHD|UHD|SD|HD|4K)\\b|\u1D34\u1D30"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    QString t = title;
    t.replace(yearInParens, QStringLiteral(" "));
    t.remove(trailingNumber);
    t.remove(trailingLetter);
    t.replace(languageTag, QStringLiteral(" "));
    t.remove(providerPrefix);
    t.remove(stars);
    t.remove(quality);
    return t.replace(blanks, QStringLiteral(" ")).trimmed();
}

// The parameters are taken by value because they are still read after the request has been
// awaited, when the caller's own strings may be gone.
QCoro::Task<std::optional<ContentRating>> ContentWarningService::getWarnings(std::optional<QString> imdbId,
                                                                             QString title, int tmdbId)
{
    // The copy keeps the function alive while its task is awaited, even if setSource replaces it
    // meanwhile. Its answers are neither looked up in the cache nor stored there.
    if (Source s = state().source) {
        co_return co_await s(imdbId, title, tmdbId);
    }
    const QString key = imdbId ? *imdbId : title;
    // Only a rating with data ends the search here; a failed or empty earlier answer falls through
    // and is asked for again.
    if (const auto it = state().cache.constFind(key); it != state().cache.constEnd() && *it && (*it)->hasData()) {
        ContentRating known = **it;
        co_return known;
    }
    if (std::optional<ContentRating> stored = loadFromDisk(key); stored && stored->hasData()) {
        state().cache.insert(key, stored);
        co_return stored;
    }
    const QUrl url = warningsUrl(imdbId, title, tmdbId);
    if (url.isEmpty()) {
        state().cache.insert(key, std::nullopt);
        co_return std::nullopt;
    }
    HttpRequest req;
    req.url = url;
    req.headers = {{"accept", "application/json"}};
    req.connectDeadline = kConnectDeadline;
    req.deadline = kDeadline;
    req.maxBodyBytes = enrichment_endpoint::kMaxAnswerBytes;
    const HttpResponse r = co_await HttpClient::send(std::move(req));
    std::optional<ContentRating> rating;
    if (r.ok() && r.status == 200)
        rating = readAnswer(r.body, title);
    // Stored whatever the outcome, so getCached sees the latest answer. A rating without data
    // stays out of the preferences and does not stop the next request.
    state().cache.insert(key, rating);
    if (rating && rating->hasData())
        saveToDisk(key, *rating);
    co_return rating;
}

// Expects the key getWarnings would use. An unknown key and a failed fetch both come back as none.
std::optional<ContentRating> ContentWarningService::getCached(const QString& key)
{
    return state().cache.value(key, std::nullopt);
}

QCoro::Task<void> ContentWarningService::preloadDiskCache()
{
    State& s = state();
    if (s.diskPreloaded)
        co_return;
    // Set before the loop, so a second call returns at once even if nothing was found.
    s.diskPreloaded = true;
    for (const QString& stored : Preferences::keys()) {
        if (!stored.startsWith(pref::kContentWarningPrefix))
            continue;
        const QString key = stored.mid(pref::kContentWarningPrefix.size());
        // What this process has already fetched is at least as recent as the stored entry, so it
        // is not overwritten.
        if (s.cache.contains(key))
            continue;
        if (std::optional<ContentRating> r = loadFromDisk(key))
            s.cache.insert(key, r);
    }
}

void ContentWarningService::setSource(Source s) { state().source = std::move(s); }

void ContentWarningService::resetForTests() { state() = State{}; }
