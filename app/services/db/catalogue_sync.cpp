/*
 * Brings the provider's lists into the database and the home page's rows. A section passes three
 * layers: a Loader starts the fetch, listSection writes the list and then hands it to an apply
 * callback, and loadSection turns a throw into a SectionResult, so one failure doesn't stop the
 * others. Start-up, refresh button, daily re-sync and rebuilt file meet in syncInitialCatalog,
 * where calls share the run held in running_. Coroutines can outlive the object, so a QPointer is
 * checked after a wait before members are touched.
 */
#include "catalogue_sync.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/detached.h"
#include "base/heap_trim.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/release_off_loop.h"
#include "db_repair.h"
#include "db_service.h"
#include "db_worker.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

QString accountCheckFailed() { return QStringLiteral("Account check failed"); }
QString catalogSyncFailed() { return QStringLiteral("Catalog sync failed"); }

// The pointer must hold an exception, as rethrowing a null one is undefined; the callers pass
// current_exception() or test it first.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

struct SectionResult {
    bool ok = false;
    QString error;
};

using Loader = std::function<QCoro::Task<>()>;

// Runs one loader and swallows its failure, also one thrown while starting it.
QCoro::Task<SectionResult> loadSection(QString name, Loader loader)
{
    SectionResult r;
    std::exception_ptr error;
    try {
        co_await loader();
        r.ok = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        r.error = errorText(error);
        AppLog::d(log_tag::kSync, name + QLatin1String(" failed: ") + r.error);
    }
    co_return r;
}

// Fetch, then write; the write (and `apply`) only once the fetch gave a list, so a failed
// section leaves its table as it was.
template <class T>
QCoro::Task<> listSection(std::function<QCoro::Task<QList<T>>()> fetch, std::function<QCoro::Task<>(QList<T>)> write,
                          std::function<void(const QList<T>&)> apply)
{
    QList<T> list = co_await fetch();
    // The copy given to write shares its records with list (Qt's implicit sharing), so this costs
    // a reference count, not a second catalogue, and apply can still read them.
    co_await write(list);
    // Applied after the write, so a list the database refused doesn't reach the page; the category
    // loaders pass an empty function.
    if (apply)
        apply(list);
    // A million records are a million destructors: the last holder may be this one.
    async::releaseOffLoop(std::move(list));
}

QCoro::Task<> writeCategories(QList<Category> list, QString kind)
{
    co_await DbService::syncCategories(std::move(list), std::move(kind));
}

template <class T, QCoro::Task<qint64> (*Sync)(QList<T>)>
QCoro::Task<> writeRecords(QList<T> list)
{
    co_await Sync(std::move(list));
}

Loader categoriesLoader(std::shared_ptr<XtreamService> service,
                        QCoro::Task<QList<Category>> (XtreamService::*get)(bool), QString kind)
{
    return [service, get, kind] {
        return listSection<Category>([service, get] { return ((*service).*get)(true); },
                                     [kind](QList<Category> l) { return writeCategories(std::move(l), kind); }, {});
    };
}

template <class T, QCoro::Task<qint64> (*Sync)(QList<T>)>
Loader recordsLoader(std::shared_ptr<XtreamService> service,
                     QCoro::Task<QList<T>> (XtreamService::*get)(std::optional<QString>, bool),
                     std::function<void(const QList<T>&)> apply)
{
    return [service, get, apply] {
        return listSection<T>([service, get] { return ((*service).*get)(std::nullopt, true); }, &writeRecords<T, Sync>,
                              apply);
    };
}

// A database read of featured rows; an empty answer keeps the row as it was.
template <class T>
Loader featuredLoader(QCoro::Task<QList<T>> (*read)(), std::function<void(const QList<T>&)> apply)
{
    // The write step does nothing, since these rows were just read from the database; this lets
    // the reads share listSection with the syncs.
    return [read, apply] {
        return listSection<T>([read] { return read(); }, [](QList<T>) -> QCoro::Task<> { co_return; },
                              [apply](const QList<T>& l) {
                                  if (!l.isEmpty())
                                      apply(l);
                              });
    };
}

// Waits in list order, but QCoro tasks start when created, so a slow first one doesn't hold back
// the others. Results keep the order of the tasks, and loadSection catches its loader's failure,
// so an early one doesn't leave the rest unawaited.
QCoro::Task<std::vector<SectionResult>> settleAll(std::vector<QCoro::Task<SectionResult>> tasks)
{
    std::vector<SectionResult> out;
    for (auto& task : tasks) {
        SectionResult r = co_await std::move(task);
        out.push_back(std::move(r));
    }
    co_return out;
}

} // namespace

// Waiters are calls that arrived during the run. It sits in a shared_ptr so the run can still
// answer them after setService has dropped running_.
struct CatalogueSync::Run {
    std::vector<async::Completion<Outcome>> waiters;
};

CatalogueSync::CatalogueSync(std::shared_ptr<XtreamService> service, QString playlistName, QObject* parent)
    : QObject(parent)
    , service_(std::move(service))
    , playlistName_(std::move(playlistName))
{
    connect(CatalogueRepair::instance(), &CatalogueRepair::rebuilt, this, [this] { async::detached(_syncRebuilt()); });
}

CatalogueSync::~CatalogueSync() = default;

void CatalogueSync::setService(std::shared_ptr<XtreamService> service)
{
    service_ = std::move(service);
    running_.reset(); // a run for the old service goes on alone; the new one waits for nothing
    // All three lists are emptied before the first signal, so a slot that asks hasFeatured()
    // already gets false.
    featuredLive_.clear();
    featuredMovies_.clear();
    featuredSeries_.clear();
    Q_EMIT featuredLiveChanged();
    Q_EMIT featuredMoviesChanged();
    Q_EMIT featuredSeriesChanged();
}

bool CatalogueSync::hasFeatured() const
{
    return !featuredLive_.isEmpty() || !featuredMovies_.isEmpty() || !featuredSeries_.isEmpty();
}

bool CatalogueSync::canRetry() const { return !loading_ && statusIsError_ && !hasFeatured(); }

// nullopt keeps a field, while an empty QString clears the text: setStatus(nullopt, QString(),
// nullopt) removes a message and leaves the error flag. The signal goes out once per call, changed
// or not.
void CatalogueSync::setStatus(std::optional<bool> loading, std::optional<QString> text, std::optional<bool> isError)
{
    loading_ = loading.value_or(loading_);
    statusText_ = text.value_or(statusText_);
    statusIsError_ = isError.value_or(statusIsError_);
    Q_EMIT statusChanged();
}

void CatalogueSync::setRefreshing(bool on)
{
    refreshing_ = on;
    Q_EMIT statusChanged();
}

void CatalogueSync::setFeaturedLive(QList<LiveStream> rows)
{
    featuredLive_ = std::move(rows);
    Q_EMIT featuredLiveChanged();
}

void CatalogueSync::setFeaturedMovies(QList<VodStream> rows)
{
    featuredMovies_ = std::move(rows);
    Q_EMIT featuredMoviesChanged();
}

void CatalogueSync::setFeaturedSeries(QList<SeriesInfo> rows)
{
    featuredSeries_ = std::move(rows);
    Q_EMIT featuredSeriesChanged();
}

QString CatalogueSync::maskedUser(const QString& user)
{
    return user.isEmpty() ? QString() : user.left(2) + QStringLiteral("***");
}

// The first match wins and replaces the error's own text; anything else is appended as it is, so
// "timeout" becomes "Catalog sync failed: timeout". The tests look for fixed phrases, so rewording
// them where the errors are made would bring back the raw text.
QString CatalogueSync::friendlySyncError(const QString& prefix, const QString& error)
{
    if (error.contains(QLatin1String("HTTP 403")))
        return prefix + QStringLiteral(": HTTP 403. Provider rejected this URL or connection.");
    if (error.contains(QLatin1String("HTTP 401")))
        return prefix + QStringLiteral(": HTTP 401. Username or password was rejected.");
    if (error.contains(QLatin1String("Server returned HTML")))
        return prefix + QStringLiteral(": provider returned HTML instead of playlist/API data.");
    return prefix + QStringLiteral(": ") + error;
}

QCoro::Task<> CatalogueSync::loadAll()
{
    QPointer<CatalogueSync> self(this);
    const XtreamConfig& account = service_->config();
    AppLog::d(log_tag::kPlaylist,
              QStringLiteral("active=\"%1\" server=%2 user=%3")
                  .arg(playlistName_, AppLog::maskUrl(account.server), maskedUser(account.username)));
    setStatus(true, QStringLiteral("Checking playlist URL..."), false);
    async::detached(_loadAccountInfo());

    // An unreadable database is treated as an empty one: the sync then fills it anew.
    bool hasData = false;
    try {
        hasData = co_await DbService::hasData();
    } catch (...) {
        AppLog::d(log_tag::kSync,
                  QLatin1String("catalogue check failed, syncing: ") + errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    // With rows stored, the page fills from the database and a stale catalogue is renewed in the
    // background; an empty database makes start-up wait for the provider.
    if (hasData) {
        co_await self->_loadFeaturedFromDb();
        if (self)
            async::detached(self->_refreshIfStale());
    } else {
        const Outcome outcome = co_await self->syncInitialCatalog();
        // Nothing reached the database: say why (an account error already says it) and offer a retry.
        if (self && outcome.succeeded == 0 && !self->statusIsError_)
            self->setStatus(std::nullopt, friendlySyncError(catalogSyncFailed(), outcome.firstError), true);
    }
    if (!self)
        co_return;
    // A progress text left over from a load that brought no rows would spin for ever.
    const bool clear = self->hasFeatured() || !self->statusIsError_;
    // The error flag is left alone because canRetry reads it from here on. With no rows and an
    // error the text stays as well; otherwise it is emptied.
    self->setStatus(false, clear ? std::optional<QString>(QString()) : std::nullopt, std::nullopt);
    Q_EMIT self->homeFocusWanted();
    // The first rows are up: the file's own check runs beside the jobs, once the start's own work
    // (the first frames, the daily re-sync's first requests) is under way.
    Clock::callAfter(kCheckAfter, self, [] { DbWorker::checkInBackground(); });
}

QCoro::Task<> CatalogueSync::_syncRebuilt()
{
    QPointer<CatalogueSync> self(this);
    // A run under way wrote part of its rows into the damaged file: it ends first, then one
    // fills the new file.
    if (running_)
        co_await syncInitialCatalog();
    if (self)
        co_await self->_syncInBackground(QStringLiteral("sync of the rebuilt catalogue"));
}

QCoro::Task<> CatalogueSync::_syncInBackground(QString what)
{
    QPointer<CatalogueSync> self(this);
    try {
        co_await syncInitialCatalog();
        if (!self)
            co_return;
        // syncRun showed the head of each fetched list; the database's own choice now replaces it,
        // except where it gives no rows.
        co_await self->_loadFeaturedFromDb();
        if (self)
            self->setStatus(std::nullopt, QString(), std::nullopt);
    } catch (...) {
        AppLog::d(log_tag::kSync, what + QLatin1String(" failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> CatalogueSync::_loadAccountInfo()
{
    QPointer<CatalogueSync> self(this);
    // A local share keeps this service alive through the request, even if setService swaps the
    // member meanwhile.
    const auto service = service_;
    std::exception_ptr error;
    try {
        UserInfo info = co_await service->getAccountInfo();
        if (self) {
            self->userInfo_ = std::move(info);
            Q_EMIT self->userInfoChanged();
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Only a page without rows gets this message. If rows arrive later during start-up, loadAll
    // clears the text.
    if (error && self && !self->hasFeatured())
        self->setStatus(std::nullopt, friendlySyncError(accountCheckFailed(), errorText(error)), true);
}

QCoro::Task<CatalogueSync::Outcome> CatalogueSync::syncInitialCatalog()
{
    // A joining call starts no requests: it parks a completion in the run and returns that run's
    // outcome. After the wait it touches no member, so it needs no QPointer.
    if (running_) {
        async::Completion<Outcome> done;
        running_->waiters.push_back(done);
        const Outcome shared = co_await done;
        co_return shared;
    }
    QPointer<CatalogueSync> self(this);
    auto run = std::make_shared<Run>();
    // Set before syncRun is called, because syncRun emits statusChanged at once and a slot asking
    // for a sync then has to find this run.
    running_ = run;
    const Outcome outcome = co_await syncRun();
    for (auto& waiter : run->waiters)
        waiter.complete(outcome);
    // setService may have dropped this run and a newer one may hold the slot; clearing without the
    // comparison would let a third call start beside it.
    if (self && self->running_ == run)
        self->running_.reset();
    co_return outcome;
}

QCoro::Task<CatalogueSync::Outcome> CatalogueSync::syncRun()
{
    QPointer<CatalogueSync> self(this);
    const auto service = service_;
    setStatus(std::nullopt, QStringLiteral("Loading catalog…"), std::nullopt);

    // mid(0, n) takes what there is: 5000 channels give 30 rows, 12 give 12. The callbacks hold a
    // QPointer because the run goes on storing sections after the object is gone.
    auto live = [self](const QList<LiveStream>& l) {
        if (self)
            self->setFeaturedLive(l.mid(0, kFeaturedLive));
    };
    auto movies = [self](const QList<VodStream>& l) {
        if (self)
            self->setFeaturedMovies(l.mid(0, kFeaturedMovies));
    };
    auto series = [self](const QList<SeriesInfo>& l) {
        if (self)
            self->setFeaturedSeries(l.mid(0, kFeaturedSeries));
    };
    // All six start here, before the first wait.
    std::vector<QCoro::Task<SectionResult>> sections;
    sections.push_back(
        loadSection(QStringLiteral("live categories"),
                    categoriesLoader(service, &XtreamService::getLiveCategories, QStringLiteral("live"))));
    sections.push_back(
        loadSection(QStringLiteral("live channels"),
                    recordsLoader<LiveStream, &DbService::syncLive>(service, &XtreamService::getLiveStreams, live)));
    sections.push_back(loadSection(QStringLiteral("movie categories"),
                                   categoriesLoader(service, &XtreamService::getVodCategories, QStringLiteral("vod"))));
    sections.push_back(loadSection(QStringLiteral("movies"), recordsLoader<VodStream, &DbService::syncMovies>(
                                                                 service, &XtreamService::getVodStreams, movies)));
    sections.push_back(
        loadSection(QStringLiteral("series categories"),
                    categoriesLoader(service, &XtreamService::getSeriesCategories, QStringLiteral("series"))));
    sections.push_back(loadSection(QStringLiteral("series"), recordsLoader<SeriesInfo, &DbService::syncSeries>(
                                                                 service, &XtreamService::getSeries, series)));

    Outcome outcome;
    const std::vector<SectionResult> results = co_await settleAll(std::move(sections));
    for (const auto& r : results) {
        (r.ok ? outcome.succeeded : outcome.failed)++;
        // First in push order, not in time: if movies and series fail, the counts are 4 and 2 and
        // the text is that of movies, even when series failed sooner. An empty text lets the next
        // failure fill the place.
        if (!r.ok && outcome.firstError.isEmpty())
            outcome.firstError = r.error;
    }
    if (!Preferences::setInt(pref::kLastSync, Clock::nowMs())) {
        const QString error = friendlySyncError(catalogSyncFailed(), Preferences::lastError());
        AppLog::d(log_tag::kSync, error);
        if (self)
            self->setStatus(std::nullopt, error, true);
    }
    // The 6 is fixed text and has to follow the number of sections pushed above.
    AppLog::d(log_tag::kSync, QStringLiteral("sync run: %1 of 6 sections stored").arg(outcome.succeeded));
    heap_trim::releaseFreedSoon(); // the answers, their parses and the index builds are gone
    co_return outcome;
}

// The three reads run together and their results are dropped: loadSection has logged a failure,
// and a failed or empty read leaves that row as it was.
QCoro::Task<> CatalogueSync::_loadFeaturedFromDb()
{
    QPointer<CatalogueSync> self(this);
    std::vector<QCoro::Task<SectionResult>> reads;
    reads.push_back(
        loadSection(QStringLiteral("featured channels"),
                    featuredLoader<LiveStream>(&DbService::getFeaturedLive, [self](const QList<LiveStream>& l) {
                        if (self)
                            self->setFeaturedLive(l);
                    })));
    reads.push_back(
        loadSection(QStringLiteral("featured movies"),
                    featuredLoader<VodStream>(&DbService::getFeaturedMovies, [self](const QList<VodStream>& l) {
                        if (self)
                            self->setFeaturedMovies(l);
                    })));
    reads.push_back(
        loadSection(QStringLiteral("featured series"),
                    featuredLoader<SeriesInfo>(&DbService::getFeaturedSeries, [self](const QList<SeriesInfo>& l) {
                        if (self)
                            self->setFeaturedSeries(l);
                    })));
    co_await settleAll(std::move(reads));
}

QCoro::Task<> CatalogueSync::_refreshIfStale()
{
    const qint64 last = Preferences::getInt(pref::kLastSync).value_or(pref::kLastSyncDefault);
    // Synced 23 hours ago is 82,800,000 ms, below the limit of 86,400,000, so nothing happens; at
    // exactly 24 hours the sync runs.
    if (Clock::nowMs() - last < kStaleAfterMs)
        co_return;
    service_->clearCache();
    co_await _syncInBackground(QStringLiteral("daily re-sync"));
}

QCoro::Task<> CatalogueSync::refreshCatalog()
{
    // A second press is dropped rather than queued. A sync already under way from elsewhere is
    // joined, through syncInitialCatalog.
    if (refreshing_)
        co_return;
    QPointer<CatalogueSync> self(this);
    setRefreshing(true);
    setStatus(std::nullopt, QStringLiteral("Refreshing playlist…"), false);
    bool failed = false;
    QString failure;
    try {
        service_->clearCache();
        const Outcome outcome = co_await syncInitialCatalog();
        if (self) {
            co_await self->_loadFeaturedFromDb();
        }
        // One stored section is enough for the success message; failure means that none of the six
        // was stored.
        failed = outcome.succeeded == 0;
        failure = outcome.firstError;
    } catch (...) {
        failed = true;
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    self->setStatus(std::nullopt, QString(), std::nullopt);
    if (!failed) {
        UiHost::showSnackBar(QStringLiteral("Playlist refreshed."), 4s);
    } else {
        // Shown and logged here: the button has nobody above it to catch a failure.
        const QString text = friendlySyncError(catalogSyncFailed(), failure);
        AppLog::d(log_tag::kSync, QLatin1String("refresh failed: ") + text);
        UiHost::showSnackBar(text, 4s);
    }
    // Last, so that a press is refused until the message is up; the early return above needs no
    // reset, as the flag died with the object.
    self->setRefreshing(false);
}
