// The only owner of the catalogue database "iptv.db": catalogue sync, emptying, and the guide's age.
#pragma once

#include "models/catalogue_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// Until the database lands, nothing is stored: syncs write nothing and it never has data. The
// connection (db) and the queries come with it.
class DbService {
public:
    static QCoro::Task<int> syncSeries(QList<SeriesInfo> series);
    static QCoro::Task<int> syncMovies(QList<VodStream> movies);
    static QCoro::Task<int> syncLive(QList<LiveStream> channels);
    static QCoro::Task<void> syncCategories(QList<Category> categories, QString kind); // "live", "vod", "series"
    static QCoro::Task<void> clear(); // every catalogue row; the guide stays
    static QCoro::Task<bool> hasData();
    static QCoro::Task<void> clearOldEpg();
};
