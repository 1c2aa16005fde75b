/*
 * Every call here completes without suspending or touching a database: arguments are dropped,
 * syncs answer 0, hasData answers false, and the others return nothing.
 */
#include "db_service.h"

QCoro::Task<int> DbService::syncSeries(QList<SeriesInfo>) { co_return 0; }
QCoro::Task<int> DbService::syncMovies(QList<VodStream>) { co_return 0; }
QCoro::Task<int> DbService::syncLive(QList<LiveStream>) { co_return 0; }
QCoro::Task<void> DbService::syncCategories(QList<Category>, QString) { co_return; }
QCoro::Task<void> DbService::clear() { co_return; }
QCoro::Task<bool> DbService::hasData() { co_return false; }
QCoro::Task<void> DbService::clearOldEpg() { co_return; }
