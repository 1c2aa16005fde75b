// The enrichment service's title metadata (posters, ratings, cast) for the detail pages.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ImdbCastMember {
    QString name;
    QString character; // empty when none
    QString profileUrl;
};

struct ImdbInfo {
    QString imdbId; // "tmdb:m:<n>" or "tmdb:t:<n>" when the service knows no imdb id
    qint64 tmdbId = 0;
    std::optional<QString> posterUrl;
    int year = 0;
    int endYear = 0; // 0 when the title has none
    double rating = 0;
    qint64 voteCount = 0;
    std::optional<QString> overview;
    QStringList genres;
    QString director;
    QList<ImdbCastMember> cast; // billing order
    QString certification;

    QString ratingStr() const; // one decimal; empty when the rating is 0 or less
    QString votesStr() const;  // 950, 12.3K, 1.2M
    QString yearStr() const;   // 2019, or 2019-2023
    QString castSummary() const; // the first 8: "Name (Character)" or "Name", joined with ", "
};

// What a search may add to the title; each is used only when it is well formed.
struct ImdbQuery {
    QString mediaType; // "movie" or "tv"; anything else asks for "multi"
    QString tmdbId;    // all digits
    QString imdbId;    // "tt" and digits
    int yearHint = 0;  // 1900 or later
};

// Until the enrichment client lands, a search finds nothing and no request is made.
class ImdbService {
public:
    static QCoro::Task<std::optional<ImdbInfo>> search(QString title, ImdbQuery query = {});
};
