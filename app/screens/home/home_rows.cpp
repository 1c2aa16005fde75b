/*
 * Turns stored watch history and catalogue records into what the home page's rows can show.
 * History goes through visibleHistory first, which drops entries in locked categories, and then
 * through deduplicateHistory, which keeps one entry per historyKey. fixMissingThumbnails works on
 * that collapsed list and takes a poster from the featured rows before it asks the enrichment
 * search. The text helpers share cutFrom and the runtime config's name cleaning, so titles are
 * compared in cleaned form. Nothing is kept between calls except compiled patterns; the coroutines
 * take their lists by value because they outlive the caller's statement.
 */
#include "home_rows.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/user/active_profile.h"
#include "services/user/lock_filter.h"
#include "services/user/watch_history.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <exception>

namespace home_rows {

namespace {

using RE = QRegularExpression;

// Cuts `text` from the first match of `re` to its end.
QString cutFrom(const QString& text, const QRegularExpression& re)
{
    // The patterns passed in begin with optional spaces and a dash, so the separator before an
    // episode marker is cut along with it.
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? text.left(m.capturedStart()) : text;
}

// Lower case and trimmed, so that two spellings of a name differing only in case or outer spaces
// compare equal.
QString folded(const QString& name) { return RuntimeConfig::cleanName(name).toLower().trimmed(); }

// Either name holds the other; an empty name matches nothing.
bool namesMatch(const QString& candidate, const QString& key)
{
    // Only the candidate is folded here; `key` must already be cleaned, lower case and not empty,
    // since an empty key would be contained in every name.
    const QString name = folded(candidate);
    return !name.isEmpty() && (name.contains(key) || key.contains(name));
}

// An unset type equals neither literal and gives an empty string, as an unknown type does.
QString mediaTypeOf(const std::optional<QString>& type)
{
    if (type == QLatin1String("series"))
        return QStringLiteral("tv");
    if (type == QLatin1String("movie"))
        return QStringLiteral("movie");
    return {};
}

} // namespace

// The key under which history entries collapse into one tile. With series id 42 it is "sid_42".
// Without an id, a title such as "Show S01E02 Pilot" is cut to "show", which differs from the full
// title and so becomes the key; "Heat" has no marker to cut, both forms are equal, and the URL is
// used.
QString historyKey(const WatchItem& entry)
{
    if (entry.seriesId > 0)
        return QStringLiteral("sid_") + QString::number(entry.seriesId);
    static const RE markers[] = {RE(QStringLiteral("\\s*-?\\s*s\\d+e\\d+.*$")),
                                 RE(QStringLiteral("\\s*-\\s*episode\\s*\\d+.*$")),
                                 RE(QStringLiteral("\\s*-\\s*e\\d+\\s.*$"))};
    // Lower case comes first because the marker patterns are written in lower case and match
    // case-sensitively.
    QString text = entry.title.toLower();
    for (const RE& re : markers)
        text = cutFrom(text, re);
    // Both forms are folded before they are compared, so a difference made by the name cleaning
    // alone does not count as an episode marker.
    const QString shortName = folded(text);
    const QString fullName = folded(entry.title);
    return shortName == fullName ? entry.url : shortName;
}

QList<WatchItem> deduplicateHistory(const QList<WatchItem>& history)
{
    QSet<QString> seen;
    QList<WatchItem> out;
    // The first entry of each key is kept and later ones dropped, so the input must be ordered
    // newest first for the newest to win.
    for (const WatchItem& entry : history) {
        const QString key = historyKey(entry);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(entry);
    }
    return out;
}

// Digits are kept as written: "Show s1e02" gives "S1E02" and "Show - Episode 12" gives "E12". The
// season form is tried first, so it wins when a title holds both.
QString extractEpisodeTag(const QString& title)
{
    static const RE seasonEpisode(QStringLiteral("S(\\d+)E(\\d+)"), RE::CaseInsensitiveOption);
    static const RE episode(QStringLiteral("Episode\\s*(\\d+)"), RE::CaseInsensitiveOption);
    if (const auto m = seasonEpisode.match(title); m.hasMatch())
        return QLatin1Char('S') + m.captured(1) + QLatin1Char('E') + m.captured(2);
    if (const auto m = episode.match(title); m.hasMatch())
        return QLatin1Char('E') + m.captured(1);
    return {};
}

// Unlike historyKey this keeps the letter case, as the result is a name and not a key. "Dark -
// Dark - S01E02" is first cut to "Dark - Dark"; its two equal parts then reduce it to "Dark".
QString extractSeriesName(const QString& title)
{
    static const RE seasonEpisode(QStringLiteral("\\s*-?\\s*S\\d+E\\d+.*$"), RE::CaseInsensitiveOption);
    static const RE episode(QStringLiteral("\\s*-\\s*Episode\\s*\\d+.*$"), RE::CaseInsensitiveOption);
    QString name = cutFrom(cutFrom(RuntimeConfig::cleanName(title), seasonEpisode), episode);
    const QStringList parts = name.split(QStringLiteral(" - "));
    // Only the first two parts are compared; when they are equal, whatever follows them is dropped
    // too.
    if (parts.size() >= 2 && parts[0].trimmed().toLower() == parts[1].trimmed().toLower())
        return parts[0].trimmed();
    return name.trimmed();
}

// "8.46" gives "8.5". A text such as "n/a" counts as 0 in the range check, passes it, and gives
// the empty string.
std::optional<QString> ratingBadge(const QString& rating)
{
    if (rating.isEmpty() || rating == QLatin1String("0"))
        return std::nullopt;
    bool isNumber = false;
    const double value = rating.toDouble(&isNumber);
    if ((isNumber ? value : 0.0) >= 10)
        return std::nullopt;
    return isNumber ? QString::number(value, 'f', 1) : QString();
}

std::optional<QString> featuredPoster(const QString& title, const QList<SeriesInfo>& series,
                                      const QList<VodStream>& movies)
{
    const QString key = RuntimeConfig::cleanName(title).toLower();
    // Without this check an empty key would match the first series that has both a name and a
    // cover.
    if (key.isEmpty())
        return std::nullopt;
    // Series are tried before movies and the first match with an image wins, so the order of the
    // lists decides between several matches. Entries without an image are passed over, not
    // returned as empty posters.
    for (const SeriesInfo& s : series)
        if (!s.cover.isEmpty() && namesMatch(s.name, key))
            return s.cover;
    for (const VodStream& m : movies)
        if (!m.streamIcon.isEmpty() && namesMatch(m.name, key))
            return m.streamIcon;
    return std::nullopt;
}

QCoro::Task<int> fixMissingThumbnails(QList<WatchItem> collapsed, QList<SeriesInfo> series, QList<VodStream> movies)
{
    // Remembered before the first suspension, to notice a profile switch made while a search is
    // running.
    const QString profile = active_profile::id();
    int stored = 0;
    for (const WatchItem& entry : collapsed) {
        // An unset icon and an empty one both count as missing.
        if (!entry.icon.value_or(QString()).isEmpty())
            continue;
        const QString searchTitle = RuntimeConfig::cleanName(entry.title);
        if (searchTitle.isEmpty())
            continue;
        // The try block sits inside the loop so that one failed search or store is logged and the
        // remaining entries still get their turn.
        try {
            std::optional<QString> poster = featuredPoster(entry.title, series, movies);
            if (!poster) {
                const std::optional<ImdbInfo> info =
                    co_await ImdbService::search(searchTitle, mediaTypeOf(entry.type), QString());
                if (info && !info->posterUrl.value_or(QString()).isEmpty())
                    poster = info->posterUrl;
            }
            if (!poster)
                continue;
            // Checked after the search and right before storing, because the active profile can
            // change while the coroutine is suspended.
            if (active_profile::id() != profile)
                break; // the list being filled is no longer the one shown
            // Only icons reported as stored are counted; the caller reloads the row when the count
            // is above zero.
            if (co_await WatchHistory::setIcon(entry.url, *poster))
                ++stored;
        } catch (const std::exception& e) {
            AppLog::d(log_tag::kHome, QStringLiteral("thumbnail for a history entry: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            AppLog::d(log_tag::kHome, QStringLiteral("thumbnail for a history entry failed"));
        }
    }
    co_return stored;
}

// "/movie/u/p/123.mkv?x=1" gives 123. A last segment that is not purely digits before its
// extension gives nothing.
std::optional<qint64> catalogueId(const QString& url)
{
    static const RE lastSegment(QStringLiteral("/(\\d+)(?:\\.[A-Za-z0-9]+)?(?:[?#].*)?$"));
    const auto m = lastSegment.match(url);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern puts no limit on the number of digits, so a number too large for qint64 is
    // caught here.
    bool ok = false;
    const qint64 id = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QCoro::Task<QList<WatchItem>> visibleHistory(QList<WatchItem> history)
{
    // With nothing hidden the list goes back unchanged and the catalogue is not queried.
    const QStringList hidden = lock_filter::hiddenNow();
    if (hidden.isEmpty())
        co_return history;

    // Which catalogue table and id stand for an entry; entries with neither stay listed.
    const auto placeOf = [](const WatchItem& w) -> std::pair<QString, qint64> {
        // The series id takes precedence over the URL, so an entry that has one is judged by its
        // series' category.
        if (w.seriesId > 0)
            return {QStringLiteral("series"), w.seriesId};
        const std::optional<qint64> id = catalogueId(w.url);
        if (!id)
            return {};
        if (w.url.contains(QLatin1String("/movie/")))
            return {QStringLiteral("movies"), *id};
        if (w.url.contains(QLatin1String("/live/")))
            return {QStringLiteral("live"), *id};
        return {};
    };
    // Ids are gathered per table first, so there is one category lookup for each table and not one
    // for each entry.
    QHash<QString, QList<qint64>> ids;
    for (const WatchItem& w : history)
        if (const auto place = placeOf(w); !place.first.isEmpty())
            ids[place.first].append(place.second);
    QHash<QString, QHash<qint64, QString>> categories;
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        // `ids` is local and is not changed during the loop, so its iterators stay valid across
        // the suspension.
        categories.insert(it.key(), co_await DbService::categoriesOf(it.key(), it.value()));
    }
    QList<WatchItem> out;
    for (WatchItem& w : history) {
        const auto place = placeOf(w);
        // An id the lookup did not find yields an empty category, so the entry stays listed unless
        // the hidden list itself contains an empty string.
        if (place.first.isEmpty() || !hidden.contains(categories.value(place.first).value(place.second)))
            out.append(std::move(w));
    }
    co_return out;
}

} // namespace home_rows
