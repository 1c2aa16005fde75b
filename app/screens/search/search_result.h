// One hit of the search screen, how hits are ranked, and which content chips hide a hit.
#pragma once

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

struct ContentRating;

enum class SearchType { all, live, movies, series };

struct SearchResult {
    QString title;
    QString subtitle;
    QString icon;
    SearchType type = SearchType::movies;
    qint64 streamId = 0;
    qint64 seriesId = 0;
    QString containerExtension = QStringLiteral("mp4");
    QString rawName; // before cleaning; only database movies and series carry it

    // Language (or "TR dub"), "MULTI", "SUB", quality, joined with " · "; "" without a raw name.
    QString versionLabel() const;

    bool operator==(const SearchResult&) const = default;
};

namespace search_rank {

// 100 equal, 80 prefix, 60 at a word start, 10 anywhere else; title and query are compared
// folded (search_fold), as the database matched them.
int score(const QString& title, const QString& q);
// Highest score first (ties keep their order); when any hit scores 60 or more, the rest go.
QList<SearchResult> rank(const QList<SearchResult>& hits, const QString& q);

} // namespace search_rank

namespace search_filter {

// The content chips, in the order the screen shows them.
const QStringList& chipNames();
// Whether `rating` has a flagged topic that the chip `name` hides.
bool hides(const ContentRating& rating, const QString& name);
// The hits to show: those without a rating in memory (under the IMDb id the metadata client knows
// for their title, else under the title), or with one no chip hides.
QList<SearchResult> visible(const QList<SearchResult>& hits, const QSet<QString>& hiddenChips);

} // namespace search_filter
