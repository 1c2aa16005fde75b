/*
 * Drives the Movies tab: it loads the categories, then fills one grid model from paged database
 * reads, from the service when the database has no movies for the choice, or from a search. The
 * public entry points start detached coroutines and return at once, so several may be in flight
 * together. Category choices, paging restarts and searches each bump a shared generation number; a
 * coroutine that resumes to find this object gone or the number changed drops its answer. Paging
 * resumes from loadedCount_, which counts database rows read, not movies shown.
 */
#include "vod_screen.h"

#include "base/detached.h"
#include "l10n/app_strings.h"
#include "models/title_grouper.h"
#include "movie_detail_dialog.h"
#include "screens/player/player_launch.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/lock_filter.h"
#include "services/user/profile_service.h"
#include "widgets/pin_dialog.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <vector>

namespace {

constexpr int kColdBatch = 5;
constexpr int kPersonTitles = 10;
constexpr int kPersonRows = 20;

// A category whose request fails adds nothing, so one failure does not abort the batch it runs in.
// The arguments are by value, which keeps the service alive until the answer is in.
QCoro::Task<QList<VodStream>> streamsOrEmpty(std::shared_ptr<XtreamService> service, QString categoryId)
{
    try {
        auto request = service->getVodStreams(categoryId);
        co_return co_await request;
    } catch (const std::exception&) {
        co_return QList<VodStream>{};
    }
}

} // namespace

// Pages read from one offset on: the movies kept, where the next read starts and whether one may.
struct VodPageRun {
    QList<VodStream> kept;
    qint64 offset = 0;
    bool more = false;
};

namespace {

// Reads on past pages that the language filter emptied, so the grid never waits on a blank page.
QCoro::Task<VodPageRun> readPages(QString categoryId, bool ascending, QString sortKey, qint64 offset, qint64 total)
{
    VodPageRun run{{}, offset, false};
    for (;;) {
        auto read = DbService::getMoviesPageRead(ascending, categoryId, run.offset, sortKey);
        DbService::MoviesPage page = co_await read;
        // Advances by rows read, not movies kept: if the filter drops all 300 rows of a page, the
        // offset still moves on by 300 and the loop reads the next page.
        run.offset += page.rowsRead;
        run.kept.append(page.movies);
        // The rowsRead test ends the loop when the table holds fewer rows than total says; without
        // it an empty read would repeat forever at the same offset.
        run.more = page.rowsRead > 0 && run.offset < total;
        if (!run.kept.isEmpty() || !run.more)
            co_return run;
    }
}

} // namespace

VodScreenState::VodScreenState(QObject* parent) : QObject(parent) {}

void VodScreenState::setService(XtreamService* service)
{
    // Turns the raw pointer from QML into shared ownership, so the service must already be managed
    // by a shared pointer. Coroutines copy service_, and their requests survive a change of
    // service.
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT serviceChanged();
}

void VodScreenState::setFocusedIndex(int index)
{
    if (focusedIndex_ == index)
        return;
    focusedIndex_ = index;
    Q_EMIT changed();
}

// Counts the rows in the grid, not totalCount_: with 300 of 5000 loaded it reads "300 movies".
QString VodScreenState::countText() const { return QString::number(movies_.rowCount()) + QStringLiteral(" movies"); }

Category VodScreenState::allMoviesRow()
{
    Category all;
    all.id = kAllId;
    all.rawName = QStringLiteral("ALL");
    all.parentId = 0;
    all.country = QString();
    all.name = app_strings::tr(QStringLiteral("browse.allMovies"));
    return all;
}

void VodScreenState::initState()
{
    if (started_)
        return;
    started_ = true;
    async::detached(_loadCategories());
}

void VodScreenState::selectCategory(int row)
{
    if (row >= 0 && row < categories_.rowCount())
        async::detached(_selectCategory(categories_.categories().at(row)));
}

void VodScreenState::loadMore() { async::detached(_loadMore()); }

void VodScreenState::sort(const QString& key)
{
    if (key != QLatin1String("name") && key != QLatin1String("rating") && key != QLatin1String("date"))
        return;
    // The same key flips the direction; a new key starts ascending for name and descending for
    // rating and date. From name ascending, "rating" gives descending and "rating" again gives
    // ascending.
    if (key == sortBy_) {
        sortAsc_ = !sortAsc_;
    } else {
        sortBy_ = key;
        sortAsc_ = key == QLatin1String("name");
    }
    Q_EMIT changed();
    // During a search the order is only remembered; the paged read that follows clearing the query
    // picks it up.
    if (searchQuery_.isEmpty())
        async::detached(_startPaged());
}

void VodScreenState::filterStreams(const QString& query) { async::detached(_filterStreams(query)); }

std::optional<VodStream> VodScreenState::movieAt(int index) const
{
    // The index comes from the view and may be -1 or out of date. The result is a copy, so a
    // caller's coroutine keeps its movie even if the grid is replaced.
    if (index < 0 || index >= movies_.rowCount())
        return std::nullopt;
    return movies_.movies().at(index);
}

void VodScreenState::showDetails(int index)
{
    if (auto movie = movieAt(index))
        async::detached(_showDetails(*movie));
}

void VodScreenState::playVod(int index)
{
    if (auto movie = movieAt(index))
        async::detached(_playVod(*movie));
}

QCoro::Task<void> VodScreenState::_loadCategories()
{
    // A detached coroutine can outlive this object. The QPointer turns null on destruction, so
    // self is tested after a co_await before members are touched.
    QPointer<VodScreenState> self(this);
    try {
        auto stored = DbService::getCategories(QStringLiteral("vod"));
        QList<Category> list = co_await stored;
        if (!self)
            co_return;
        // Nothing stored yet: the panel is filled straight from the service instead.
        if (list.isEmpty()) {
            std::shared_ptr<XtreamService> service = service_;
            if (!service)
                throw std::runtime_error("no catalogue service");
            auto fetched = service->getVodCategories();
            list = co_await fetched;
            if (!self)
                co_return;
        }
        const Category all = allMoviesRow();
        list.prepend(all);
        categories_.setCategories(list);
        loadingCategories_ = false;
        Q_EMIT changed();
        Q_EMIT initialFocusRequested();
        // Must follow setCategories(), because _coldFetchAll() takes its category ids from that
        // model.
        async::detached(_selectCategory(all));
    } catch (const std::exception&) {
        if (self) {
            loadingCategories_ = false;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<void> VodScreenState::_selectCategory(Category category)
{
    QPointer<VodScreenState> self(this);
    if (category.id != kAllId) {
        bool allowed = false;
        try {
            auto profile = ProfileService::getActiveProfile();
            const Profile p = co_await profile;
            if (!self)
                co_return;
            auto gate = pin_dialog::checkParentalAccess(self.data(), category.id, p.isKid);
            allowed = co_await gate;
        } catch (const std::exception&) {
            // A profile or PIN check that fails counts as a refusal, so an error never opens a
            // category.
            allowed = false;
        }
        // No state has changed up to here, so a refusal leaves the previous selection and grid as
        // they were.
        if (!self || !allowed)
            co_return;
    }
    selected_ = category;
    loadingMovies_ = true;
    focusedIndex_ = -1;
    searchQuery_.clear();
    // Bumped only after the gate, so a refused PIN does not cancel a load already running. If two
    // choices overlap, the last to pass the gate wins.
    const quint64 generation = bump();
    Q_EMIT searchCleared();
    Q_EMIT changed();
    try {
        auto counting = DbService::getMoviesCount(category.id);
        const qint64 stored = co_await counting;
        if (!self || !current(generation))
            co_return;
        // _startPaged() bumps the generation again and finishes the loading state itself, so this
        // coroutine's own number is outdated afterwards and it must simply return.
        if (stored > 0) {
            auto paged = _startPaged();
            co_await paged;
            co_return;
        }
        QList<VodStream> list;
        if (category.id == kAllId) {
            auto cold = _coldFetchAll();
            list = co_await cold;
        } else {
            std::shared_ptr<XtreamService> service = service_;
            if (!service)
                throw std::runtime_error("no catalogue service");
            auto fetched = service->getVodStreams(category.id);
            list = co_await fetched;
        }
        if (!self || !current(generation))
            co_return;
        // A list fetched from the service has no database offset to continue from: the grid takes
        // the first kPageSize movies, and hasMore_ stays false to keep _loadMore() out.
        movies_.replace(list.mid(0, kPageSize));
        hasMore_ = false;
        loadingMovies_ = false;
        Q_EMIT changed();
    } catch (const std::exception&) {
        // Only the current load may end the spinner; an overtaken one would hide it while its
        // successor is still reading.
        if (self && current(generation)) {
            loadingMovies_ = false;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<void> VodScreenState::_startPaged()
{
    // A sort or a cleared search can arrive before a category has been selected.
    if (!selected_)
        co_return;
    QPointer<VodScreenState> self(this);
    const quint64 generation = bump();
    loadingMovies_ = true;
    // The old rows go before the first suspension, and hasMore_ drops with them, so no page can be
    // appended to a list that is being rebuilt.
    movies_.replace({});
    loadedCount_ = 0;
    hasMore_ = false;
    loadingMore_ = false; // a read still running belongs to the list before this one
    Q_EMIT changed();
    const QString id = selected_->id;
    try {
        auto counting = DbService::getMoviesCount(id);
        const qint64 total = co_await counting;
        if (!self || !current(generation))
            co_return;
        // Kept for _loadMore(), which pages against this total without counting again.
        totalCount_ = total;
        auto reading = readPages(id, sortAsc_, sortBy_, 0, total);
        VodPageRun run = co_await reading;
        if (!self || !current(generation))
            co_return;
        movies_.replace(run.kept);
        loadedCount_ = run.offset;
        hasMore_ = run.more;
        loadingMovies_ = false;
        Q_EMIT changed();
    } catch (const std::exception&) {
        if (self && current(generation)) {
            loadingMovies_ = false;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<void> VodScreenState::_loadMore()
{
    if (loadingMore_ || !hasMore_ || !searchQuery_.isEmpty() || !selected_)
        co_return;
    QPointer<VodScreenState> self(this);
    // Takes the current number without bumping it: a further page extends the same list, yet a
    // later restart still invalidates this read.
    const quint64 generation = generation_;
    loadingMore_ = true;
    Q_EMIT changed();
    try {
        auto reading = readPages(selected_->id, sortAsc_, sortBy_, loadedCount_, totalCount_);
        VodPageRun run = co_await reading;
        // An overtaken read leaves loadingMore_ alone, since the flag may by now belong to a read
        // of the newer list.
        if (!self || !current(generation))
            co_return;
        movies_.append(run.kept);
        loadedCount_ = run.offset;
        hasMore_ = run.more;
    } catch (const std::exception&) {
        if (!self || !current(generation))
            co_return;
        // hasMore stays: the next scroll near the end tries this page again.
    }
    loadingMore_ = false;
    Q_EMIT changed();
}

QCoro::Task<QList<VodStream>> VodScreenState::_coldFetchAll()
{
    std::shared_ptr<XtreamService> service = service_;
    // The exception ends up in _selectCategory(), which stops the spinner.
    if (!service)
        throw std::runtime_error("no catalogue service");
    // ALL is outside the PIN gate: locked categories stay out of it.
    const QStringList hidden = lock_filter::hiddenNow();
    QStringList ids;
    for (const Category& c : categories_.categories())
        if (c.id != kAllId && !hidden.contains(c.id))
            ids << c.id;
    QList<VodStream> all;
    // Twelve ids go out as batches of 5, 5 and 2; mid() shortens the last one. A batch starts only
    // when the one before has been answered in full, which caps the requests in flight.
    for (qsizetype start = 0; start < ids.size(); start += kColdBatch) {
        std::vector<QCoro::Task<QList<VodStream>>> batch;
        for (const QString& id : ids.mid(start, kColdBatch))
            batch.push_back(streamsOrEmpty(service, id)); // running from here on, side by side
        // Awaited in the order they were started, so the movies follow the panel's category order
        // whichever request answers first.
        for (auto& request : batch) {
            QList<VodStream> list = co_await std::move(request);
            all.append(list);
        }
    }
    co_return all;
}

QCoro::Task<void> VodScreenState::_filterStreams(QString query)
{
    QPointer<VodScreenState> self(this);
    // Set before the first suspension, so _loadMore() starts no new page while the search runs.
    searchQuery_ = query;
    const quint64 generation = bump();
    Q_EMIT changed();
    // An empty query returns to the selected category, from its first page and in the current sort
    // order.
    if (query.isEmpty()) {
        auto paged = _startPaged();
        co_await paged;
        co_return;
    }
    QList<VodStream> results;
    try {
        auto searching = DbService::movieSearch(query);
        results = co_await searching;
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !current(generation))
        co_return;
    movies_.replace(results);
    hasMore_ = false;
    loadingMovies_ = false; // a category read this search overtook will not end the spinner
    Q_EMIT changed();
    // "tom hanks" has a space and is always tried as a person; "matrix" only when fewer than 5
    // movies were found; "up" is too short either way.
    if (query.size() >= 4 && (query.contains(QLatin1Char(' ')) || results.size() < 5)) {
        auto person = personSearch(query, generation);
        co_await person;
    }
}

QCoro::Task<void> VodScreenState::personSearch(QString query, quint64 generation)
{
    QPointer<VodScreenState> self(this);
    auto looking = ImdbService::personTitles(query);
    const QStringList titles = co_await looking;
    if (titles.isEmpty() || !self || !current(generation))
        co_return;
    // Seeded with the movies already in the grid and extended with each addition, so a movie
    // matched by two titles is appended once.
    QSet<qint64> seen;
    for (const VodStream& m : movies_.movies())
        seen.insert(m.streamId);
    QList<VodStream> extra;
    for (const QString& title : titles.mid(0, kPersonTitles)) {
        const QString key = movieNormKey(title);
        // Very short keys are passed over before any database search is spent on them.
        if (key.size() < 3)
            continue;
        QList<VodStream> rows;
        try {
            // Searches by the part before the first bracket: "Heat (1995)" becomes "Heat".
            auto searching = DbService::movieSearch(title.section(QLatin1Char('('), 0, 0).trimmed(), kPersonRows);
            rows = co_await searching;
        } catch (const std::exception&) {
            continue;
        }
        if (!self || !current(generation))
            co_return;
        for (const VodStream& r : rows) {
            // The search may return looser matches, so a row counts only if its cleaned name
            // normalises to exactly the title's key. Both sides must go through movieNormKey() for
            // this comparison to hold.
            if (seen.contains(r.streamId) || movieNormKey(RuntimeConfig::cleanName(r.name)) != key)
                continue;
            seen.insert(r.streamId);
            extra.append(r);
        }
    }
    // The additions go in as one insert after a last check, under the number of the search that
    // asked for them; a newer query discards them.
    if (extra.isEmpty() || !self || !current(generation))
        co_return;
    movies_.append(extra);
    Q_EMIT changed();
}

QString VodScreenState::movieNormKey(const QString& title) { return title_grouper::normKey(title); }

QCoro::Task<void> VodScreenState::_showDetails(VodStream movie)
{
    QPointer<VodScreenState> self(this);
    // This copy lives in the coroutine frame until the dialog has closed. It matters because the
    // dialog gets a raw pointer and holds it in a QPointer, which keeps nothing alive.
    std::shared_ptr<XtreamService> service = service_;
    if (!service)
        co_return;
    const QVariantMap properties{
        {QStringLiteral("stream"), MovieDetailDialogState::streamToMap(movie)},
        {QStringLiteral("isTv"), tvLayout_},
        {QStringLiteral("posterWidth"), tvLayout_ ? 120 : 80},
        {QStringLiteral("posterHeight"), tvLayout_ ? 180 : 120},
        {QStringLiteral("url"), service->getVodUrl(movie.streamId, movie.containerExtension)},
        {QStringLiteral("service"), QVariant::fromValue(service.get())},
    };
    auto dialog = UiHost::showDialog(QUrl(screen_url::kMovieDetailDialog), properties);
    const QVariant result = co_await dialog;
    // Only the result "play" starts the player; closing the dialog with another result or none
    // just ends here. The movie is this coroutine's own copy, so it is still the one shown.
    if (self && result.toString() == QLatin1String("play")) {
        auto playing = _playVod(movie);
        co_await playing;
    }
}

QCoro::Task<void> VodScreenState::_playVod(VodStream movie)
{
    // No QPointer guard is needed: the request is complete before the co_await, and no member is
    // touched after it.
    std::shared_ptr<XtreamService> service = service_;
    if (!service)
        co_return;
    PlayerRequest request;
    request.title = movie.name;
    request.url = service->getVodUrl(movie.streamId, movie.containerExtension);
    request.icon = movie.streamIcon;
    auto playing = player_launch::open(request);
    co_await playing;
}
