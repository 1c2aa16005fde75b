// The local catalogue database "iptv.db": sync from the provider's lists, and every read of it.
#pragma once

#include "db_sql.h"
#include "models/epg_program.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct Category;
struct LiveStream;
struct SeriesInfo;
struct VodStream;

// Every call is asynchronous: it queues one job on the DB thread and completes on the calling
// thread with one list or value. Database failures arrive as exceptions (DbError, SQLite::Exception).
class DbService {
public:
    // Opens the connection if it is not open yet (the connection itself stays on the DB thread).
    static QCoro::Task<> db();

    // Each replaces every row of its table and answers the number of records given.
    static QCoro::Task<qint64> syncSeries(QList<SeriesInfo> series);
    static QCoro::Task<qint64> syncMovies(QList<VodStream> movies);
    static QCoro::Task<qint64> syncLive(QList<LiveStream> channels);
    // Replaces the categories of one kind ("live", "vod" or "series"), keeping the given order.
    static QCoro::Task<> syncCategories(QList<Category> categories, QString kind);

    // Empties series, movies, live, categories and the kept short guide. Syncs started before it
    // write nothing more.
    static QCoro::Task<> clear();
    static QCoro::Task<bool> hasData();

    // The providers' short guide as the programme guide last asked for it, one entry a channel.
    // It goes with the catalogue (its ids are the playlist's) and with "Clear EPG Data".
    struct KeptGuide {
        qint64 fetchedMs = 0; // when the provider was asked, by the app's clock
        QList<EpgProgram> programmes;
    };
    static QCoro::Task<std::optional<KeptGuide>> getKeptGuide(qint64 streamId);
    // Replaces the channel's entry, unless the catalogue was cleared since `generation`.
    static QCoro::Task<> keepGuide(qint64 streamId, KeptGuide guide, quint64 generation);
    // Every kept programme, of the short guide and of the "epg" table.
    static QCoro::Task<> clearEpg();

    // Lists of records, passed through the content-language filter. Those that do not pass through
    // the PIN gate (all items, featured, the "__all__" page and count, the searches) leave out the
    // categories the parental lock hides at the moment of the call, in the statement itself.
    static QCoro::Task<QList<LiveStream>> getAllLive();
    static QCoro::Task<QList<LiveStream>> getLiveByCategory(QString categoryId);
    static QCoro::Task<QList<LiveStream>> getFeaturedLive();
    static QCoro::Task<QList<VodStream>> getAllMovies();
    static QCoro::Task<QList<VodStream>> getFeaturedMovies();
    static QCoro::Task<QList<SeriesInfo>> getAllSeries();
    static QCoro::Task<QList<SeriesInfo>> getSeriesByCategory(QString categoryId);
    static QCoro::Task<QList<SeriesInfo>> getFeaturedSeries();
    static QCoro::Task<QList<VodStream>> getMoviesPage(bool ascending, QString categoryId, qint64 offset,
                                                       QString sortKey);
    static QCoro::Task<QList<VodStream>> movieSearch(QString text, qint64 limit = 300);

    static QCoro::Task<qint64> getMoviesCount(QString categoryId); // counts what the pages hold
    // Not filtered.
    static QCoro::Task<QList<Category>> getCategories(QString kind);

    // Token searches: raw rows, shortest clean name first, at most 100.
    static QCoro::Task<QList<DbRow>> searchLive(QString text);
    static QCoro::Task<QList<DbRow>> searchMovies(QString text);
    static QCoro::Task<QList<DbRow>> searchSeries(QString text);
    // The token searches of `tables` ("live", "movies", "series") for each of `texts` in turn,
    // as separate calls would make them, until one text finds a row in any table: its index
    // and the rows per table, or -1 and no rows. A failing table ends that text's collection.
    struct FirstFound {
        int text = -1;
        QList<QList<DbRow>> rows; // one list per table
    };
    static QCoro::Task<FirstFound> tokenSearchFirst(QStringList texts, QStringList tables);

    // The category of each id of `table` ("live", "movies", "series") found there.
    static QCoro::Task<QHash<qint64, QString>> categoriesOf(QString table, QList<qint64> ids);

    static QCoro::Task<std::optional<qint64>> findSeriesId(QString name);
    static QCoro::Task<std::optional<QString>> getSeriesCover(qint64 seriesId);
    static QCoro::Task<std::optional<QString>> getSeriesName(qint64 seriesId);

    // Row mappers; a column of an unexpected type throws DbError.
    static LiveStream liveFromMap(const DbRow& row);
    static VodStream vodFromMap(const DbRow& row);
    static SeriesInfo seriesFromMap(const DbRow& row);
    static Category categoryFromMap(const DbRow& row);

    // The categories the lists outside the PIN gate leave out now (lock on or a kids profile).
    static QStringList hiddenCategoriesNow();

    // The WHERE clause of the token search, with the cleaner in force.
    static db_sql::Clause tokenClause(const QString& q);

    // A page of movies with the number of rows it read before the language filter: the next
    // page starts that many rows on, whatever the filter left out.
    struct MoviesPage {
        QList<VodStream> movies;
        qint64 rowsRead = 0;
    };
    static QCoro::Task<MoviesPage> getMoviesPageRead(bool ascending, QString categoryId, qint64 offset,
                                                     QString sortKey);

private:
    static QCoro::Task<QList<DbRow>> tokenSearch(QString table, QString text);
};
