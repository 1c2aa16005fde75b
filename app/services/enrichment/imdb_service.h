// The enrichment client's title metadata and person filmographies, as the browsers read them.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ImdbCastMember {
    QString name;
    QString character; // empty when none
    QString profileUrl; // empty when none
};

struct ImdbInfo {
    QString imdbId; // "tmdb:m:<n>" or "tmdb:t:<n>" when no imdb id is known
    int tmdbId = 0;
    std::optional<QString> posterUrl;
    int year = 0;
    int endYear = 0;
    int runtimeMinutes = 0;
    double rating = 0;
    int voteCount = 0;
    std::optional<QString> overview;
    QStringList genres;
    QString director;
    QList<ImdbCastMember> cast; // billing order
    QString certification;

    QString ratingStr() const;
    QString votesStr() const;
    QString yearStr() const;
    QString runtimeStr() const;
    QColor certColor() const;
    QString castSummary() const; // the first 8: "Name (Character)" or "Name", joined with ", "
};

// The metadata and filmography look-ups. Until the enrichment client lands there is no service to
// ask: search gives nothing and personTitles an empty list, unless a source has been set.
class ImdbService {
public:
    struct SearchArgs {
        QString title;
        QString mediaType;
        QString tmdbId;
    };
    using SearchSource = std::function<QCoro::Task<std::optional<ImdbInfo>>(SearchArgs)>;
    using PersonSource = std::function<QCoro::Task<QStringList>(QString)>;

    static QCoro::Task<std::optional<ImdbInfo>> search(QString title, QString mediaType, QString tmdbId);
    static QCoro::Task<QStringList> personTitles(QString name);

    // Where the answers come from (tests; the enrichment client replaces these).
    static void setSources(SearchSource search, PersonSource person);
};
