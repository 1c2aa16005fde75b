/*
 * Reads, changes and saves the active profile's history as a whole list for each operation.
 * Entries are identified by the stored form of their URL, so callers pass play URLs and h.stored()
 * converts them before comparing. Readers get the URLs back with the password restored.
 */
#include "watch_history.h"

#include "active_profile.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "profile_records.h"

namespace {
using StoredHistory = ProfileRecords<WatchItem>;
QCoro::Task<StoredHistory> load() { return StoredHistory::load(pref::kWatchHistorySuffix); }
} // namespace

QString WatchHistory::storageKey() { return active_profile::key(pref::kWatchHistorySuffix); }

QCoro::Task<QList<WatchItem>> WatchHistory::getHistory()
{
    const StoredHistory h = co_await load();
    co_return h.playable();
}

QCoro::Task<> WatchHistory::addOrUpdate(QString title, QString url, std::optional<QString> type,
                                        std::optional<QString> icon, qint64 positionMs, qint64 durationMs,
                                        qint64 seriesId)
{
    // Nothing waits between the end of load() and save(). A co_await added in between would let
    // another operation save its change, which this one would then overwrite.
    StoredHistory h = co_await load();
    const QString id = h.stored(url);
    // The entry is rebuilt below, so its completed mark is carried over; playing a title again
    // does not clear it.
    bool completed = false;
    for (const WatchItem& w : h.items) {
        if (w.url == id) {
            completed = w.completed;
            break;
        }
    }
    h.items.removeIf([&](const WatchItem& w) { return w.url == id; });
    h.items.prepend(WatchItem{title, id, type, icon, positionMs, durationMs, seriesId, completed, Clock::now()});
    // The newest entry is at the front, so a 51st title pushes out the one at the end.
    if (h.items.size() > kMaxEntries)
        h.items.resize(kMaxEntries);
    h.save();
}

QCoro::Task<> WatchHistory::markCompleted(QString url)
{
    StoredHistory h = co_await load();
    const QString id = h.stored(url);
    for (WatchItem& w : h.items) {
        if (w.url == id) {
            w = w.copyWith(true);
            h.save();
            co_return;
        }
    }
}

QCoro::Task<bool> WatchHistory::setIcon(QString url, QString icon)
{
    StoredHistory h = co_await load();
    const QString id = h.stored(url);
    for (WatchItem& w : h.items) {
        if (w.url == id) {
            w.icon = icon;
            h.save();
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<> WatchHistory::remove(QString url)
{
    StoredHistory h = co_await load();
    const QString id = h.stored(url);
    h.items.removeIf([&](const WatchItem& w) { return w.url == id; });
    h.save();
}

QCoro::Task<QSet<QString>> WatchHistory::watchedUrls()
{
    const QList<WatchItem> items = co_await getHistory();
    QSet<QString> urls;
    // These are playable URLs, not stored ones, so they can be compared with the URLs callers
    // play.
    for (const WatchItem& w : items)
        if (w.completed)
            urls.insert(w.url);
    co_return urls;
}
