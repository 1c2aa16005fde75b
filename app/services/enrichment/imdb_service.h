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
    QString language = QStringLiteral("en-US"); // of the answer's texts
    QString titleType = QStringLiteral("movie"); // "tvSeries" or "movie"
    QString title;
    std::optional<QString> posterUrl;
    int year = 0;
    int endYear = 0; // an ended series' last year; 0 for none
    int runtimeMinutes = 0; // 0 for none
    double rating = 0;
    int voteCount = 0;
    std::optional<QString> overview;
    QStringList genres;
    QString director;
    QList<ImdbCastMember> cast; // billing order
    QString certification;

    bool isSeries() const { return titleType == QLatin1String("tvSeries"); }

    QString ratingStr() const;
    QString votesStr() const;
    QString yearStr() const;
    QString runtimeStr() const;
    QColor certColor() const;
    QString castSummary() const; // the first 8: "Name (Character)" or "Name", joined with ", "
};

// The metadata and filmography look-ups against the enrichment service. Every answer, misses
// included, is kept in memory for the life of the process. Nothing fails towards the caller and
// nothing is logged.
class ImdbService {
public:
    struct SearchArgs {
        QString title;
        QString mediaType;
        QString tmdbId;
        QString imdbId;
        int yearHint = 0;
    };
    using SearchSource = std::function<QCoro::Task<std::optional<ImdbInfo>>(SearchArgs)>;
    using PersonSource = std::function<QCoro::Task<QStringList>(QString)>;

    // mediaType "movie" or "tv" (anything else asks for both); a yearHint below 1900 is ignored.
    static QCoro::Task<std::optional<ImdbInfo>> search(QString title, QString mediaType, QString tmdbId,
                                                       QString imdbId = {}, int yearHint = 0);
    // An imdbId as ImdbInfo holds it: "tt..." or "tmdb:<t|m>:<n>".
    static QCoro::Task<std::optional<ImdbInfo>> getById(QString imdbId);
    static QCoro::Task<QStringList> personTitles(QString name);
    // The imdbId of the last answer a search of this title found in this process (asked in any
    // type, language or year), or none: what its content warnings are kept under.
    static std::optional<QString> knownImdbId(const QString& title);
    // "metadata_language" (or the system locale) as "xx" or "xx-YY"; "en-US" for anything else.
    static QString metadataLanguage();
    // Forgets the language, the address and the title answers (filmographies stay).
    static void reloadConfiguration();

    // Tests: answers from these instead of the service while set.
    static void setSources(SearchSource search, PersonSource person);
    static void resetForTests(); // every cache and memo emptied, no sources

    // The title as it is sent: provider tags, episode suffixes and extra blanks removed.
    static QString cleanForSearch(const QString& title);

    // The service's answers as read; none for one that is no such document.
    static std::optional<ImdbInfo> readTitle(const QByteArray& body);
    static std::optional<QStringList> readFilmography(const QByteArray& body);
};
