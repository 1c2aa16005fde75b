/*
 * Runs the Live browser: it reads categories and channels from the database, turns to the provider
 * when nothing is stored, and fills the two list models. A selection passes the parental check,
 * then select(), then a load. The loads are coroutines, so the selection can change while one
 * waits, and its answer is checked against the current selection before it is shown. streams_
 * holds the full current list, shown_ the ascending indices of it on display, and filtered_ the
 * same rows for the view, so edits must keep the three in step. The now-playing titles have a
 * small request queue of their own.
 */
#include "live_screen.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "l10n/app_strings.h"
#include "screens/player/player_launch.h"
#include "services/db/db_service.h"
#include "services/user/favorites_service.h"
#include "services/user/lock_filter.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"
#include "widgets/pin_dialog.h"

#include <QStringList>

#include <numeric>

using namespace std::chrono_literals;

namespace {

const QString kLiveType = QStringLiteral("live");
constexpr int kNowInFlight = 3;   // short-guide requests for the now-playing line at once
constexpr int kNowListings = 2;   // the programme on air and the next one
constexpr size_t kMaxEditRuns = 64; // past this many removed or inserted runs, one reset is cheaper

std::vector<int> everyIndex(qsizetype n)
{
    std::vector<int> out(static_cast<size_t>(n));
    std::iota(out.begin(), out.end(), 0);
    return out;
}

// One provider list of the all-channels fallback; a failing category gives nothing.
QCoro::Task<QList<LiveStream>> orNothing(std::shared_ptr<XtreamService> service, QString categoryId)
{
    // Caught here, so one failed category cannot throw out of the batch loop in
    // fetchAllFromProvider and lose the lists of the others. The service and the id are taken by
    // value, so they live in the coroutine while it waits.
    try {
        auto request = service->getLiveStreams(categoryId);
        QList<LiveStream> list = co_await request;
        co_return list;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive,
                  QStringLiteral("category %1 gave nothing: %2").arg(categoryId, QString::fromUtf8(e.what())));
        co_return QList<LiveStream>{};
    }
}

} // namespace

LiveScreenState::LiveScreenState(QObject* parent) : QObject(parent)
{
    filtered_.setNowTitleSource([this](qint64 id) { return currentNowTitle(id); });
}

LiveScreenState::~LiveScreenState() = default;

void LiveScreenState::setService(XtreamService* service)
{
    if (service_ == service)
        return;
    service_ = service;
    Q_EMIT serviceChanged();
}

std::shared_ptr<XtreamService> LiveScreenState::keepService() const
{
    if (!service_)
        return {};
    // Services made by makeService are kept alive across the wait; others are borrowed.
    if (auto shared = service_->weak_from_this().lock())
        return shared;
    // The empty deleter lets a borrowed service travel as a shared_ptr without being destroyed
    // when the last copy goes; it does not keep the service alive.
    return std::shared_ptr<XtreamService>(service_.data(), [](XtreamService*) {});
}

void LiveScreenState::setFocusedIndex(int index)
{
    if (focusedIndex_ == index)
        return;
    focusedIndex_ = index;
    Q_EMIT focusedIndexChanged();
}

void LiveScreenState::setLoadingCategories(bool on)
{
    if (loadingCategories_ != on) {
        loadingCategories_ = on;
        Q_EMIT loadingCategoriesChanged();
    }
}

void LiveScreenState::setLoadingStreams(bool on)
{
    if (loadingStreams_ != on) {
        loadingStreams_ = on;
        Q_EMIT loadingStreamsChanged();
    }
}

Category LiveScreenState::favoritesCategory()
{
    Category c;
    c.id = QString::fromLatin1(kFavorites);
    c.rawName = app_strings::tr(QStringLiteral("browse.favorites"));
    c.name = c.rawName;
    return c;
}

Category LiveScreenState::allCategory()
{
    Category c;
    c.id = QString::fromLatin1(kAll);
    c.rawName = QStringLiteral("ALL");
    c.name = app_strings::tr(QStringLiteral("browse.allChannels"));
    return c;
}

LiveStream LiveScreenState::fromFavorite(const FavoriteItem& item)
{
    LiveStream s;
    s.streamId = item.id;
    // The saved name goes into rawName because the search keys are built from that field.
    s.rawName = item.name;
    s.streamIcon = item.icon.value_or(QString());
    s.categoryId = item.categoryId;
    return s;
}

FavoriteItem LiveScreenState::toFavorite(const LiveStream& channel) const
{
    FavoriteItem f;
    f.id = channel.streamId;
    f.name = channel.displayName();
    f.icon = channel.streamIcon;
    f.type = kLiveType;
    f.url = service_ ? service_->getLiveUrl(channel.streamId) : QString();
    f.categoryId = channel.categoryId;
    return f;
}

// ---- start-up ----

void LiveScreenState::initState()
{
    // Meant to run once: loadCategories appends without clearing, so a second call would list the
    // pseudo categories twice. The two loads are independent and may finish in either order.
    async::detached(loadFavorites());
    async::detached(loadCategories());
}

QCoro::Task<> LiveScreenState::loadFavorites()
{
    // The object can be deleted while the coroutine waits. The pointer then turns null, so it is
    // tested before a member is touched again.
    QPointer<LiveScreenState> self(this);
    try {
        auto read = FavoritesService::getByType(kLiveType);
        const QList<FavoriteItem> favourites = co_await read;
        if (!self)
            co_return;
        QSet<qint64> ids;
        for (const FavoriteItem& f : favourites)
            ids.insert(f.id);
        favoriteIds_ = ids;
        filtered_.setFavorites(std::move(ids));
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive, QStringLiteral("favourites unreadable: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> LiveScreenState::loadCategories()
{
    QPointer<LiveScreenState> self(this);
    try {
        auto read = DbService::getCategories(kLiveType);
        QList<Category> found = co_await read;
        if (!self)
            co_return;
        if (found.isEmpty()) {
            if (auto service = keepService()) {
                auto ask = service->getLiveCategories();
                found = co_await ask;
                if (!self)
                    co_return;
            }
        }
        QList<Category> rows{favoritesCategory(), allCategory()};
        rows.append(std::move(found));
        categories_.append(std::move(rows));
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive, QStringLiteral("categories failed: %1").arg(QString::fromUtf8(e.what())));
        if (self)
            setLoadingCategories(false);
        co_return;
    }
    setLoadingCategories(false);
    Q_EMIT initialFocusRequested();
    auto all = showCategory(allCategory());
    co_await all;
}

// ---- selection ----

void LiveScreenState::selectCategory(int row)
{
    if (const Category* c = categories_.at(row))
        async::detached(showCategory(*c));
}

void LiveScreenState::select(const Category& category)
{
    // Choosing the same category again sends no change signal but still raises the generation,
    // which outdates an answer still on its way to showCategory.
    const bool changed = !selected_ || selected_->id != category.id;
    selected_ = category;
    ++generation_;
    setLoadingStreams(true);
    setFocusedIndex(-1);
    if (changed)
        Q_EMIT selectedCategoryChanged();
}

QCoro::Task<> LiveScreenState::showCategory(Category category)
{
    QPointer<LiveScreenState> self(this);
    // The check comes before select(), so a refusal or a failed check leaves the previous
    // selection and its channels as they were. Pseudo categories skip it.
    if (!ParentalService::isPseudoCategory(category.id)) {
        try {
            auto read = ProfileService::getActiveProfile();
            const Profile profile = co_await read;
            if (!self)
                co_return;
            auto gate = pin_dialog::checkParentalAccess(QPointer<QObject>(this), category.id, profile.isKid);
            const bool open = co_await gate;
            if (!self || !open)
                co_return;
        } catch (const std::exception& e) {
            AppLog::d(log_tag::kLive, QStringLiteral("parental check failed: %1").arg(QString::fromUtf8(e.what())));
            co_return;
        }
    }
    select(category);
    // Taken after select() has raised it. If A gets 5 and B is chosen while A loads, generation_
    // becomes 6, so A's answer is dropped and the loading flag is left for B to clear.
    const quint64 generation = generation_;

    // This branch compares no generation: the shared load looks at selected_ itself when it has
    // something to show.
    if (category.id == QLatin1String(kAll)) {
        // One load per tab: a selection while it runs shows what has come so far and lets it finish.
        showStreams(allStreams_, true);
        if (allLoaded_)
            setLoadingStreams(false);
        else if (!allLoading_) {
            auto load = _loadAllStreams();
            co_await load;
        }
        co_return;
    }

    try {
        QList<LiveStream> list;
        if (category.id == QLatin1String(kFavorites)) {
            auto read = favouriteChannels();
            list = co_await read;
        } else {
            auto read = categoryChannels(category.id);
            list = co_await read;
        }
        if (!self || generation != generation_)
            co_return; // a later selection won
        showStreams(std::move(list), false);
        setLoadingStreams(false);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive,
                  QStringLiteral("channels of %1 failed: %2").arg(category.id, QString::fromUtf8(e.what())));
        if (self && generation == generation_)
            setLoadingStreams(false);
    }
}

QCoro::Task<QList<LiveStream>> LiveScreenState::favouriteChannels()
{
    auto read = FavoritesService::getByType(kLiveType);
    QList<FavoriteItem> stored = co_await read;
    auto filter = lock_filter::visibleFavorites(std::move(stored));
    const QList<FavoriteItem> favourites = co_await filter;
    QList<LiveStream> out;
    out.reserve(favourites.size());
    for (const FavoriteItem& f : favourites)
        out.append(fromFavorite(f));
    co_return out;
}

QCoro::Task<QList<LiveStream>> LiveScreenState::categoryChannels(QString categoryId)
{
    auto read = DbService::getLiveByCategory(categoryId);
    QList<LiveStream> list = co_await read;
    // An empty answer counts as not stored, so a category without stored channels asks the
    // provider again at every opening.
    if (list.isEmpty()) {
        if (auto service = keepService()) {
            auto ask = service->getLiveStreams(categoryId);
            list = co_await ask;
        }
    }
    co_return list;
}

QCoro::Task<> LiveScreenState::_loadAllStreams()
{
    if (allLoaded_ || allLoading_)
        co_return;
    // Set before the first wait, so choosing All again during the load sees it in showCategory and
    // does not start another.
    allLoading_ = true;
    QPointer<LiveScreenState> self(this);
    QList<LiveStream> stored;
    try {
        auto read = DbService::getAllLive();
        stored = co_await read;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive, QStringLiteral("stored channels unreadable: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // A failed read leaves the list empty and so takes the same path to the provider as an empty
    // database.
    if (!stored.isEmpty()) {
        allStreams_ = std::move(stored);
    } else {
        auto fetch = fetchAllFromProvider();
        co_await fetch;
        if (!self)
            co_return;
    }
    allLoaded_ = true;
    allLoading_ = false;
    if (selected_ && selected_->id == QLatin1String(kAll)) {
        // streams_ is then a prefix of allStreams_ and just the tail is missing. After a database
        // read streams_ is still empty, so the whole list is appended; after provider batches the
        // tail is empty and appendStreams returns at once.
        if (streamsAreAll_)
            appendStreams(allStreams_.mid(streams_.size()));
        else
            showStreams(allStreams_, true);
        setLoadingStreams(false);
    }
}

QCoro::Task<> LiveScreenState::fetchAllFromProvider()
{
    const auto service = keepService();
    if (!service)
        co_return;
    // The lock rule of the database's lists, kept in memory: hidden categories are not asked for,
    // and a channel listed under a hidden category is left out.
    const QStringList hidden = lock_filter::hiddenNow();
    QStringList ids;
    for (const Category& c : categories_.rows())
        if (!ParentalService::isPseudoCategory(c.id) && !hidden.contains(c.id))
            ids << c.id;
    QPointer<LiveScreenState> self(this);
    // Batches follow one another, each with up to kBatch requests, so the first channels can
    // appear before the last category has answered.
    for (qsizetype first = 0; first < ids.size(); first += kBatch) {
        std::vector<QCoro::Task<QList<LiveStream>>> requests;
        for (qsizetype i = first; i < std::min(first + kBatch, ids.size()); ++i)
            requests.push_back(orNothing(service, ids.at(i)));
        QList<LiveStream> batch;
        // QCoro tasks start when they are created, so the requests of a batch already run side by
        // side. Awaiting them in order keeps the channels in category order, whichever answers
        // first.
        for (auto& request : requests) {
            QList<LiveStream> part = co_await request;
            batch.append(std::move(part));
        }
        if (!self)
            co_return;
        batch = lock_filter::visible(batch, hidden);
        allStreams_.append(batch);
        if (selected_ && selected_->id == QLatin1String(kAll)) {
            if (streamsAreAll_)
                appendStreams(batch);
            else
                showStreams(allStreams_, true);
        }
    }
}

// ---- the lists shown ----

void LiveScreenState::showStreams(QList<LiveStream> list, bool isAll)
{
    streams_ = std::move(list);
    streamsAreAll_ = isAll;
    // The old keys belong to the old list by position, so they are dropped before the new names
    // are prepared.
    keys_.reset();
    keys_.prepare(streams_, &LiveStream::rawName);
    shown_ = everyIndex(streams_.size());
    filtered_.setRows(streams_);
}

void LiveScreenState::appendStreams(const QList<LiveStream>& more)
{
    if (more.isEmpty())
        return;
    // New indices start here. With 100 streams of which 3 match the search, a match at index 120
    // joins shown_ after those three and enters the model at row 3. Appended indices are the
    // highest, so shown_ stays ascending, as applyShown needs.
    const int base = int(streams_.size());
    streams_.append(more);
    QList<LiveStream> added;
    if (searchQuery_.isEmpty()) {
        added = more;
        for (int i = base; i < streams_.size(); ++i)
            shown_.push_back(i);
        keys_.prepare(streams_, &LiveStream::rawName);
    } else {
        const name_search::Query query = name_search::queryFor(searchQuery_, keys_.cleaner());
        const std::vector<name_search::Key>& keys = keys_.upTo(streams_, &LiveStream::rawName);
        for (int i = base; i < streams_.size(); ++i)
            if (name_search::matches(keys[size_t(i)], query)) {
                shown_.push_back(i);
                added.append(streams_.at(i));
            }
    }
    filtered_.insertAt(filtered_.count(), std::move(added));
}

void LiveScreenState::_filterStreams(const QString& text)
{
    if (searchQuery_ != text) {
        searchQuery_ = text;
        Q_EMIT searchQueryChanged();
    }
    if (text.isEmpty()) {
        applyShown(everyIndex(streams_.size()));
        return;
    }
    const name_search::Query query = name_search::queryFor(text, keys_.cleaner());
    const std::vector<name_search::Key>& keys = keys_.upTo(streams_, &LiveStream::rawName);
    std::vector<int> next;
    for (int i = 0; i < int(keys.size()); ++i)
        if (name_search::matches(keys[size_t(i)], query))
            next.push_back(i);
    applyShown(std::move(next));
}

// Both lists are ascending indices into streams_: the rows that leave and arrive form runs,
// each one removal or insertion, so the view keeps the tiles that stay. While walking, the model
// holds next[0, j) followed by shown_[i, end), so every run starts at row j.
void LiveScreenState::applyShown(std::vector<int> next)
{
    struct Run {
        bool insert;
        size_t row;
        size_t from; // into next, for insertions
        size_t count;
    };
    // With shown_ {0, 1, 2, 3} and next {1, 3} the runs are: remove one at row 0, then remove one
    // at row 1. The second row number already counts the first removal, so the runs must be
    // applied in this order.
    std::vector<Run> runs;
    size_t i = 0, j = 0;
    // The walk ends as soon as there is one run too many, since the block below then rebuilds the
    // list anyway.
    while ((i < shown_.size() || j < next.size()) && runs.size() <= kMaxEditRuns) {
        if (i < shown_.size() && j < next.size() && shown_[i] == next[j]) {
            ++i, ++j;
        } else if (j == next.size() || (i < shown_.size() && shown_[i] < next[j])) {
            const size_t start = i;
            while (i < shown_.size() && (j == next.size() || shown_[i] < next[j]))
                ++i;
            runs.push_back({false, j, 0, i - start});
        } else {
            const size_t start = j;
            while (j < next.size() && (i == shown_.size() || next[j] < shown_[i]))
                ++j;
            // Row and source index are the same number here, since the rows before j already match
            // next.
            runs.push_back({true, start, start, j - start});
        }
    }
    if (runs.size() > kMaxEditRuns) {
        QList<LiveStream> rows;
        rows.reserve(qsizetype(next.size()));
        for (int index : next)
            rows.append(streams_.at(index));
        shown_ = std::move(next);
        filtered_.setRows(std::move(rows));
        return;
    }
    for (const Run& run : runs) {
        if (!run.insert) {
            filtered_.removeAt(int(run.row), int(run.count));
            continue;
        }
        QList<LiveStream> rows;
        rows.reserve(qsizetype(run.count));
        for (size_t k = run.from; k < run.from + run.count; ++k)
            rows.append(streams_.at(next[k]));
        filtered_.insertAt(int(run.row), std::move(rows));
    }
    shown_ = std::move(next);
}

// ---- favourites and playback ----

void LiveScreenState::toggleFavorite(int row)
{
    // The row counts in the filtered list, not in streams_. The channel is copied into the
    // coroutine, since its row may move or vanish during the wait.
    if (const LiveStream* s = filtered_.at(row))
        async::detached(toggleFavoriteOf(*s));
}

QCoro::Task<> LiveScreenState::toggleFavoriteOf(LiveStream channel)
{
    QPointer<LiveScreenState> self(this);
    bool on = false;
    try {
        auto toggle = FavoritesService::toggleFavorite(toFavorite(channel));
        on = co_await toggle;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kLive, QStringLiteral("favourite not changed: %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!self)
        co_return;
    const qint64 id = channel.streamId;
    filtered_.setFavorite(id, on);
    if (on) {
        favoriteIds_.insert(id);
        co_return;
    }
    favoriteIds_.remove(id);
    if (!selected_ || selected_->id != QLatin1String(kFavorites))
        co_return;
    // Walked from the back, so a removal does not shift the indices still to be visited. keys_
    // loses the same entry, as it is matched to streams_ by position.
    for (int i = int(streams_.size()) - 1; i >= 0; --i) {
        if (streams_.at(i).streamId != id)
            continue;
        streams_.removeAt(i);
        keys_.removeAt(i);
        // shown_ must follow too. Removing stream 2 from {0, 2, 5} takes row 1 out of the model
        // and turns 5 into 4, leaving {0, 4}.
        for (size_t p = shown_.size(); p-- > 0;) {
            if (shown_[p] == i) {
                filtered_.removeAt(int(p), 1);
                shown_.erase(shown_.begin() + qsizetype(p));
            } else if (shown_[p] > i) {
                --shown_[p];
            }
        }
    }
}

void LiveScreenState::playStream(int row)
{
    if (const LiveStream* s = filtered_.at(row))
        async::detached(_playStream(*s));
}

// No member is used after the wait, so no QPointer is needed. Without a service the url is empty.
QCoro::Task<> LiveScreenState::_playStream(LiveStream channel)
{
    PlayerRequest request;
    request.title = channel.displayName();
    request.url = service_ ? service_->getLiveUrl(channel.streamId) : QString();
    request.icon = channel.streamIcon;
    request.liveStreamId = channel.streamId;
    request.service = service_;
    auto player = player_launch::open(std::move(request));
    co_await player; // nothing is reloaded on return
}

// ---- the now-playing line ----

QString LiveScreenState::currentNowTitle(qint64 streamId) const
{
    const auto it = nowPrograms_.constFind(streamId);
    if (it == nowPrograms_.constEnd())
        return {};
    // The clock is read at each call, so the stored list can move on to its next programme by
    // itself. Both limits are strict: with shows from 20:00 to 21:00 and 21:00 to 22:00, 20:59
    // gives the first, 21:05 the second, and 21:00 sharp neither.
    const QDateTime now = Clock::now();
    for (const EpgProgram& p : *it)
        if (p.start < now && p.end > now)
            return p.title;
    return {};
}

void LiveScreenState::setNowPrograms(qint64 streamId, QList<EpgProgram> programs)
{
    // Stored before the signal, because the view answers it by reading the title back through
    // currentNowTitle.
    nowPrograms_.insert(streamId, programs);
    filtered_.nowTitleChanged(streamId);
}

void LiveScreenState::setNowShown(qint64 streamId, bool shown)
{
    // A tile scrolled away before its turn costs no request; one already in flight is not
    // cancelled.
    if (!shown) {
        nowWanted_.removeAll(streamId);
        return;
    }
    // A channel is asked once: nowAsked_ keeps its id after the answer, even an empty one.
    if (nowAsked_.contains(streamId) || nowWanted_.contains(streamId))
        return;
    nowWanted_.append(streamId);
    pumpNow();
}

void LiveScreenState::pumpNow()
{
    // The tiles shown last are asked first: after a fast scroll those are the ones on screen.
    while (nowInFlight_ < kNowInFlight && !nowWanted_.isEmpty() && service_) {
        // Say channels 1 to 10 appear in turn: 1, 2 and 3 are asked at once, 4 to 10 wait, and the
        // next free slot goes to 10.
        const qint64 id = nowWanted_.takeLast();
        // The id and the count are recorded before the call, because fetchNow runs at once up to
        // its first wait; if it never had to wait, it would give the slot back and reenter this
        // loop.
        nowAsked_.insert(id);
        ++nowInFlight_;
        async::detached(fetchNow(id));
    }
}

QCoro::Task<> LiveScreenState::fetchNow(qint64 streamId)
{
    QPointer<LiveScreenState> self(this);
    const auto service = keepService();
    QList<EpgProgram> programs;
    if (service) {
        auto ask = service->getShortEpg(streamId, kNowListings);
        programs = co_await ask;
    }
    if (!self)
        co_return;
    // The slot is freed before pumpNow, which would otherwise still count it as taken.
    --nowInFlight_;
    if (!programs.isEmpty())
        setNowPrograms(streamId, std::move(programs));
    pumpNow();
}
