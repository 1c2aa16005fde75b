// The home page's row rules: the collapsed history, episode tags and series names, the rating
// badge, the lock rule for the history row, and filling missing history thumbnails.
#pragma once

#include "models/catalogue_records.h"
#include "models/watch_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace home_rows {

// The most tiles each row shows.
inline constexpr int kHistoryTiles = 15;
inline constexpr int kFavoriteTiles = 30;
inline constexpr int kPosterTiles = 25; // trending movies, popular series
inline constexpr int kLiveTiles = 30;

// One entry per series (by series id, else by the name without its episode marker) or, for titles
// without an episode marker, per URL; the newest entry of each wins and the order is kept.
QList<WatchItem> deduplicateHistory(const QList<WatchItem>& history);
QString historyKey(const WatchItem& entry);

QString extractEpisodeTag(const QString& title); // "S01E02", "E12" or ""
QString extractSeriesName(const QString& title);

// The series tile's badge: the rating with one decimal, "" for a text that is no number, and
// nothing (nullopt) for an empty rating, exactly "0", or 10 and above.
std::optional<QString> ratingBadge(const QString& rating);

// The poster a featured series or movie gives the history entry titled `title`, if any.
std::optional<QString> featuredPoster(const QString& title, const QList<SeriesInfo>& series,
                                      const QList<VodStream>& movies);

// Fills the icon of each entry without one from the featured rows, else from one enrichment
// search; gives how many icons were stored. Stops when the active profile changes meanwhile.
QCoro::Task<int> fixMissingThumbnails(QList<WatchItem> collapsed, QList<SeriesInfo> series, QList<VodStream> movies);

// The entries the parental lock leaves visible now (their category looked up in the catalogue).
QCoro::Task<QList<WatchItem>> visibleHistory(QList<WatchItem> history);

// The catalogue id in a stream URL: the number in the last path segment before the extension.
std::optional<qint64> catalogueId(const QString& url);

} // namespace home_rows
