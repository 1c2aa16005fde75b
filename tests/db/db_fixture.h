// Shared pieces of the catalogue database tests: a fresh home per test, a second connection to
// the file, records to sync, and a gate that holds the DB thread until the test lets it go.
#pragma once

#include "base/app_paths.h"
#include "wait_task.h"
#include "models/catalogue_records.h"
#include "services/db/db_worker.h"
#include "services/provider/catalog_text.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"
#include "test_home.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QStringList>

#include <memory>
#include <semaphore>

namespace db_fixture {

inline QString dbFile() { return AppPaths::supportDir() + QStringLiteral("/iptv.db"); }

// A second, plain connection to the same file, as an outsider sees it.
inline SQLite::Database peer()
{
    return SQLite::Database(dbFile().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

inline QStringList names(SQLite::Database& db, const char* type)
{
    QStringList out;
    SQLite::Statement q(db, std::string("SELECT name FROM sqlite_master WHERE type = '") + type
                                + "' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.executeStep())
        out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

inline int count(SQLite::Database& db, const std::string& table)
{
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt();
}

inline QStringList column(SQLite::Database& db, const std::string& sql)
{
    QStringList out;
    SQLite::Statement q(db, sql);
    while (q.executeStep())
        out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

// Each test gets its own folder and reopens the connection there.
class Home {
public:
    Home()
    {
        waitTask(DbWorker::closeConnection());
        home_ = std::make_unique<TestHome>();
    }
    ~Home()
    {
        waitTask(DbWorker::closeConnection());
        catalog_text::setCleanerSource({});
        catalog_text::setKeepSource({});
    }

private:
    std::unique_ptr<TestHome> home_;
};

// Holds the DB thread: jobs queued behind it wait until open().
class Gate {
public:
    Gate()
    {
        done_ = DbWorker::run<void>([s = sem_](DbContext&) { s->acquire(); });
    }
    void open()
    {
        sem_->release();
        waitTask(done_);
    }

private:
    std::shared_ptr<std::binary_semaphore> sem_ = std::make_shared<std::binary_semaphore>(0);
    QFuture<void> done_;
};

inline VodStream movie(qint64 id, const QString& name, const QString& category = QStringLiteral("1"))
{
    VodStream m;
    m.streamId = id;
    m.name = name;
    m.categoryId = category;
    m.rating = QString::number(id % 10);
    return m;
}

inline QList<VodStream> movies(int n, qint64 firstId = 1, const QString& prefix = QStringLiteral("Movie"))
{
    QList<VodStream> out;
    for (int i = 0; i < n; ++i)
        out << movie(firstId + i, prefix + QLatin1Char(' ') + QString::number(firstId + i));
    return out;
}

// The same, all in one category.
inline QList<VodStream> moviesIn(const QString& category, int n, qint64 firstId, const QString& prefix)
{
    QList<VodStream> out = movies(n, firstId, prefix);
    for (VodStream& m : out)
        m.categoryId = category;
    return out;
}

inline SeriesInfo series(qint64 id, const QString& name)
{
    SeriesInfo s;
    s.seriesId = id;
    s.name = name;
    return s;
}

inline LiveStream channel(qint64 id, const QString& rawName)
{
    LiveStream c;
    c.streamId = id;
    c.rawName = rawName;
    c.name = LiveStream::parseStreamName(rawName).name;
    c.country = LiveStream::parseStreamName(rawName).country;
    return c;
}

inline Category category(const QString& id, const QString& rawName)
{
    Category c;
    c.id = id;
    c.rawName = rawName;
    return c;
}

// Locks `categoryId` behind a PIN, then turns the lock off unless `lockOn`, and with `kids` makes
// a kids profile active; false when the profile could not be added.
inline bool lockCategory(const QString& categoryId, bool lockOn, bool kids)
{
    waitTask(ParentalService::setPin(QStringLiteral("2580")));
    waitTask(ParentalService::lockCategory(categoryId));
    if (!lockOn)
        waitTask(ParentalService::setEnabled(false));
    if (!kids)
        return true;
    Profile child;
    child.id = QStringLiteral("kid");
    child.name = QStringLiteral("Kid");
    child.isKid = true;
    if (!waitTask(ProfileService::addProfile(child)))
        return false;
    waitTask(ProfileService::setActive(child.id));
    return true;
}

} // namespace db_fixture
