// DbService: the movies browser's page read, which keeps the offset of rows read.
#include "db_service.h"

#include "db_worker.h"
#include "models/catalogue_records.h"

#include <SQLiteCpp/Statement.h>

#include <QCoroFuture>

QCoro::Task<DbService::MoviesPage> DbService::getMoviesPageRead(bool ascending, QString categoryId, qint64 offset,
                                                                QString sortKey)
{
    // The clause and the filter are fixed here, before the job is queued, and captured by value,
    // so the job on the DB thread reads nothing of the caller's.
    const db_sql::Clause clause = db_sql::moviesPage(ascending, categoryId, offset, sortKey, hiddenCategoriesNow());
    const catalog_text::Keep keep = catalog_text::currentKeep();
    auto done = DbWorker::run<MoviesPage>([clause, keep](DbContext& c) {
        SQLite::Statement q(c.db, clause.sql.toStdString());
        db_sql::bind(q, clause.args);
        MoviesPage page;
        for (const DbRow& row : db_sql::readRows(q)) {
            // Counted before the name filter: if 300 rows are read and 40 are dropped, rowsRead is
            // 300, and the next offset must advance by that, not by 260.
            ++page.rowsRead;
            VodStream movie = vodFromMap(row);
            if (!keep || keep(movie.name))
                page.movies.push_back(std::move(movie));
        }
        return page;
    });
    co_return co_await done;
}
