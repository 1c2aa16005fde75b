// A deterministic provider catalogue of any size, served as Xtream answers and as an M3U playlist.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <string>

struct DemoSize {
    int live = 60;
    int movies = 120;
    int series = 24;
    // Episodes of each show written into the M3U playlist; 0 writes them all.
    int m3uEpisodesPerShow = 0;
    static DemoSize small() { return {}; }
    // A big reseller's account: a million entries, and a playlist of the same million (one
    // episode per show), the size at which players freeze.
    static DemoSize large() { return {300000, 500000, 200000, 1}; }
    qint64 entries() const { return qint64(live) + movies + series; }
};

// Names mix what real providers send: country prefixes in several styles, years, quality and
// language tags, season and episode marks, French and Arabic titles, and past the first thousand
// of a kind the panels' quirks (separator channels, stars, doubled blanks, HTML entities, capitals).
// The same size always gives the same catalogue, byte for byte.
class DemoCatalogue {
public:
    explicit DemoCatalogue(DemoSize size = DemoSize::small());

    const DemoSize& size() const { return size_; }
    // Poster and logo URLs start with this ("http://127.0.0.1:8080"); empty keeps them relative.
    void setImageBase(const QString& base);
    int liveCategoryCount() const;
    int vodCategoryCount() const;
    int seriesCategoryCount() const;
    static int seasonsOf(int seriesIndex);
    static int episodesPerSeason(int seriesIndex);

    // Xtream player API answers (JSON text). An empty category id means all categories.
    QByteArray liveCategories() const;
    QByteArray vodCategories() const;
    QByteArray seriesCategories() const;
    QByteArray liveStreams(const QString& categoryId = {}) const;
    QByteArray vodStreams(const QString& categoryId = {}) const;
    QByteArray seriesList(const QString& categoryId = {}) const;
    QByteArray seriesInfo(qint64 seriesId) const;
    QByteArray shortEpg(qint64 streamId, int limit, qint64 nowSecs) const;
    QByteArray accountInfo(const QString& user, const QString& password, const QString& host, int port,
                           qint64 nowSecs) const;

    // What a provider answers to GET `path`?`query` ("/player_api.php" or "/get.php") for the
    // account user/password at http://host:port; nothing for other paths.
    struct Answer {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    static bool answers(const QString& path); // whether answer() serves this path
    std::optional<Answer> answer(const QString& path, const QUrlQuery& query, const QString& user,
                                 const QString& password, const QString& host, int port, qint64 nowSecs) const;

    // The same catalogue as an "#EXTM3U" playlist whose URLs point at `baseUrl`.
    QByteArray m3u(const QString& baseUrl, const QString& user, const QString& password) const;

    // The pieces tests compare against.
    QString liveName(int index) const;
    QString movieName(int index) const;
    QString seriesName(int index) const;
    // The titles as a film database knows them: no country tag, year or version tag.
    QString movieTitle(int index) const;
    QString seriesTitle(int index) const;
    static int movieYear(int index) { return 1950 + (index * 7) % 75; }
    static int seriesYear(int index) { return 1995 + index % 30; }
    bool isArabicMovie(int index) const;
    QString episodeTitle(int seriesIndex, int season, int episode) const;
    static qint64 liveId(int index) { return index + 1; }
    static qint64 movieId(int index) { return index + 1; }
    static qint64 seriesId(int index) { return index + 1; }
    static qint64 episodeId(int seriesIndex, int season, int episode);
    static QString movieExtension(int index) { return index % 3 == 0 ? QStringLiteral("mp4") : QStringLiteral("mkv"); }

private:
    QString liveCategoryName(int c) const;
    QString vodCategoryName(int c) const;
    QString seriesCategoryName(int c) const;
    int liveCategoryOfIndex(int i) const { return i % liveCategoryCount(); }
    int vodCategoryOfIndex(int i) const { return i % vodCategoryCount(); }
    int seriesCategoryOfIndex(int i) const { return i % seriesCategoryCount(); }

    DemoSize size_;
    std::string img_;
};
