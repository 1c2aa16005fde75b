// The naming rules of the title detail page: the title it looks up, the series heading, episode
// titles, the series match by words, and the watched episode of a play URL.
#pragma once

#include <QString>

#include <optional>

namespace detail_naming {

// The page title through the catalogue cleaner, without an episode suffix ("Show - S01E02 - Pilot"
// gives "Show").
QString cleanedTitle(const QString& pageTitle);
// The heading: like cleanedTitle, and "Tides - Tides" gives "Tides".
QString seriesName(const QString& pageTitle);
// What an episode row shows; "Episode <n>" when its title says nothing beyond the series name.
QString episodeTitle(const QString& title, int episodeNum, const QString& seriesName);
// Words (a-z, 0-9, numbers dropped) of the smaller side, 80 % of them found in the other.
bool titlesMatch(const QString& a, const QString& b);
// The episode id of ".../series/.../<id>.<ext>"; none for other URLs.
std::optional<QString> targetEpisodeId(const QString& streamUrl);
// The id a play URL ends with ("/<id>.<ext>").
std::optional<QString> urlEpisodeId(const QString& url);
// "1h 35m", "0m".
QString formatMs(qint64 ms);

} // namespace detail_naming
