// What a film database knows of the demo catalogue's titles: files in the format of IMDb's public
// datasets and a content-warnings file for the enrichment service to import, and answers in the
// form of TMDB's API v3, so the service's TMDB source runs against the demo provider.
#pragma once

#include "demo_catalogue.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <optional>

class DemoEnrichment {
public:
    explicit DemoEnrichment(const DemoCatalogue& catalogue) : catalogue_(catalogue) {}

    // Ids of the titles and people, the same in the datasets and in the API answers.
    static QString movieImdbId(int index);
    static QString seriesImdbId(int index);
    static int movieTmdbId(int index) { return 10000 + index; }
    static int seriesTmdbId(int index) { return 20000 + index; }
    static int personCount();
    static int personTmdbId(int person) { return 30000 + person; }
    static QString personImdbId(int person);
    static QString personName(int person);
    // The people credited in a title, first billed first (actors; then the director of a film).
    static QList<int> movieCast(int index);
    static QList<int> seriesCast(int index);
    static QString character(int titleIndex, int position);
    static int movieDirector(int index);

    // Writes title.basics.tsv, title.ratings.tsv, title.crew.tsv, title.principals.tsv,
    // name.basics.tsv and title.akas.tsv (uncompressed, header row, "\N" for null) and
    // warnings.jsonl into `dir`; false with `error` set when a file cannot be written.
    bool writeFiles(const QString& dir, QString* error) const;
    QByteArray warningsLines() const;

    // The answer to GET /3`path`?`query` of TMDB's API, or none for a path it does not serve.
    // `imageBase` is where the pictures' paths are found ("http://host:port/t/p/").
    std::optional<DemoCatalogue::Answer> answer(const QString& path, const QUrlQuery& query,
                                                const QString& imageBase) const;

    // A picture path of the answers ("/m10000.png"): the kind ("movie", "series", "person") and
    // the id that the demo provider paints it from; none for another path.
    static std::optional<std::pair<QString, qint64>> picture(const QString& file);

private:
    struct Found {
        bool series = false;
        int index = -1;
    };
    std::optional<Found> byImdbId(const QString& id) const;
    QByteArray movieDetails(int index, const QUrlQuery& query) const;
    QByteArray seriesDetails(int index, const QUrlQuery& query) const;
    QByteArray personDetails(int person, const QUrlQuery& query) const;

    const DemoCatalogue& catalogue_;
};
