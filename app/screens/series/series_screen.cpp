/*
 * Loads the categories, then the series of the selected one, reading the database first and asking
 * the provider when it has no rows. Selections and searches run as detached coroutines on one
 * object, so after a suspension they check that the screen still exists and that their category or
 * search text is still current. showList() stores the full list in series_, which searches read,
 * and setFiltered() sorts what the grid shows. "ALL" has its own cached list, filled once per
 * screen and shown piece by piece while the provider answers.
 */
#include "series_screen.h"

#include "base/detached.h"
#include "services/db/db_service.h"
#include "services/provider/name_search.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/lock_filter.h"
#include "services/user/profile_service.h"
#include "widgets/pin_dialog.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// Marks the made-up "ALL" row. It is compared against before any lookup by category, so it is not
// sent to the database or the provider as an id.
const QString kAllId = QStringLiteral("__all__");

// A category whose request fails adds nothing to "ALL".
QCoro::Task<QList<SeriesInfo>> seriesOrEmpty(std::shared_ptr<XtreamService> service, QString categoryId)
{
    try {
        QList<SeriesInfo> list = co_await service->getSeries(categoryId);
        co_return list;
    } catch (const std::exception&) {
        co_return QList<SeriesInfo>{};
    }
}

QString text(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

} // namespace

Category SeriesScreenState::allCategory()
{
    Category all;
    all.id = kAllId;
    all.rawName = QStringLiteral("ALL");
    all.name = QStringLiteral("ALL SERIES");
    return all;
}

SeriesScreenState::SeriesScreenState(QObject* parent) : QObject(parent) {}
SeriesScreenState::~SeriesScreenState() = default;

void SeriesScreenState::setService(XtreamService* service)
{
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT serviceChanged();
}

void SeriesScreenState::initState() { async::detached(loadCategories()); }

void SeriesScreenState::selectCategory(int row)
{
    if (row >= 0 && row < categories_.size())
        async::detached(showCategory(categories_.at(row)));
}

void SeriesScreenState::filter(const QString& text) { async::detached(filterSeries(text)); }

void SeriesScreenState::sort(const QString& key) { _sort(key); }

void SeriesScreenState::showSeriesDetail(int index)
{
    // The index counts rows of the sorted and searched grid, not of series_.
    if (index < 0 || index >= filtered_.items().size())
        return;
    const QVariantMap props{{QStringLiteral("series"), QVariant::fromValue(filtered_.items().at(index))},
                            {QStringLiteral("service"), QVariant::fromValue(service_.get())}};
    UiHost::instance()->openScreen(QUrl(screen_url::kSeriesDetailScreen), props);
}

QVariantList SeriesScreenState::categoriesVariant() const
{
    QVariantList out;
    // Keeps the order of categories_, because selectCategory() takes a row number of this list.
    for (const Category& c : categories_)
        out.append(
            QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name.isEmpty() ? c.rawName : c.name}});
    return out;
}

void SeriesScreenState::setFocusedIndex(int index)
{
    if (index == focusedIndex_)
        return;
    focusedIndex_ = index;
    Q_EMIT focusedIndexChanged();
}

void SeriesScreenState::setLoadingSeries(bool on)
{
    if (loadingSeries_ == on)
        return;
    loadingSeries_ = on;
    Q_EMIT loadingChanged();
}

QCoro::Task<> SeriesScreenState::loadCategories()
{
    // The coroutine is detached, so the screen can be destroyed while it is suspended. The
    // QPointer then turns null, and members may be touched only after checking it.
    QPointer<SeriesScreenState> self(this);
    std::shared_ptr<XtreamService> service = service_;
    QList<Category> rows;
    try {
        rows = co_await DbService::getCategories(QStringLiteral("series"));
        if (!self)
            co_return;
        if (rows.isEmpty() && service) {
            rows = co_await service->getSeriesCategories();
        }
    } catch (const std::exception&) {
        if (self) {
            loadingCategories_ = false;
            Q_EMIT loadingChanged();
        }
        co_return;
    }
    if (!self)
        co_return;
    // With "ALL" in front the list is never empty, so first() below is valid even when no category
    // was found.
    categories_ = QList<Category>{allCategory()} + rows;
    loadingCategories_ = false;
    Q_EMIT categoriesChanged();
    Q_EMIT loadingChanged();
    Q_EMIT initialFocusRequested();
    async::detached(showCategory(categories_.first()));
}

void SeriesScreenState::showList(const QList<SeriesInfo>& list)
{
    series_ = list;
    // The search keys match series_ by position, so keys of the previous list would pair with the
    // wrong series.
    keys_.reset();
    setFiltered(list);
    setLoadingSeries(false);
}

QCoro::Task<> SeriesScreenState::showCategory(Category category)
{
    QPointer<SeriesScreenState> self(this);
    const QString id = category.id;
    // The access check runs before any state changes, so a refused one leaves the old selection
    // and grid in place. "ALL" skips it.
    if (id != kAllId) {
        const Profile profile = co_await ProfileService::getActiveProfile();
        if (!self)
            co_return;
        const bool open = co_await pin_dialog::checkParentalAccess(self.data(), id, profile.isKid);
        if (!self || !open)
            co_return;
    }
    // Set before the loading starts, since isSelected() is how a late answer is recognised: if A
    // is chosen and then B, A's list arrives, finds B selected and is dropped.
    selected_ = category;
    focusedIndex_ = -1;
    Q_EMIT selectionChanged();
    Q_EMIT focusedIndexChanged();
    setLoadingSeries(true);

    std::shared_ptr<XtreamService> service = service_;
    try {
        if (id == kAllId) {
            // False means an earlier call is still loading. That call shows the list at its end if
            // "ALL" is selected by then, even if another category was chosen in between.
            const bool mine = co_await _loadAllSeries();
            if (self && mine && isSelected(id))
                showList(allSeries_);
            co_return;
        }
        QList<SeriesInfo> list = co_await DbService::getSeriesByCategory(id);
        if (!self)
            co_return;
        if (list.isEmpty() && service) {
            list = co_await service->getSeries(id);
        }
        if (self && isSelected(id))
            showList(list);
    } catch (const std::exception&) {
        // The grid keeps the previous list under the new row.
        if (self && isSelected(id))
            setLoadingSeries(false);
    }
}

QCoro::Task<bool> SeriesScreenState::_loadAllSeries()
{
    if (allLoaded_)
        co_return true;
    // One load per screen: a second selection of "ALL" while it runs waits for the same load.
    if (allLoading_)
        co_return false;
    // Raised before the first suspension, so a second call cannot slip past the test above.
    allLoading_ = true;
    QPointer<SeriesScreenState> self(this);
    std::shared_ptr<XtreamService> service = service_;
    QList<SeriesInfo> list;
    try {
        list = co_await DbService::getAllSeries();
    } catch (const std::exception&) {
        // A failed read is treated like an empty database, which leads to the provider below.
        list.clear();
    }
    if (!self)
        co_return false;
    if (list.isEmpty() && service) {
        list = co_await allFromService(service);
        if (!self)
            co_return false;
    }
    allSeries_ = list;
    allLoaded_ = true;
    allLoading_ = false;
    if (isSelected(kAllId))
        setFiltered(allSeries_);
    co_return true;
}

QCoro::Task<QList<SeriesInfo>> SeriesScreenState::allFromService(std::shared_ptr<XtreamService> service)
{
    QPointer<SeriesScreenState> self(this);
    // The provider's lists pass the database's lock rule in memory.
    const QStringList hidden = lock_filter::hiddenNow();
    QStringList ids;
    for (const Category& c : categories_)
        if (c.id != kAllId && !hidden.contains(c.id))
            ids << c.id;

    QList<SeriesInfo> all;
    for (qsizetype start = 0; start < ids.size(); start += kServiceBatch) {
        // QCoro tasks start when they are created, so the requests of a batch run side by side and
        // the awaits below only collect them in category order. With 12 ids the batches are 5, 5
        // and 2.
        std::vector<QCoro::Task<QList<SeriesInfo>>> batch;
        for (const QString& id : ids.mid(start, kServiceBatch))
            batch.push_back(seriesOrEmpty(service, id));
        for (auto& task : batch) {
            QList<SeriesInfo> part = co_await std::move(task);
            all += lock_filter::visible(part, hidden);
        }
        if (!self)
            co_return all;
        // Shows what has arrived so far; allLoaded_ stays false until the last batch is in.
        allSeries_ = all;
        if (isSelected(kAllId))
            setFiltered(allSeries_);
    }
    co_return all;
}

QCoro::Task<> SeriesScreenState::filterSeries(QString text)
{
    // Also the mark of the newest search: when "abc" returns from the database after "abcd" was
    // typed, the texts differ and its rows are dropped.
    searchText_ = text;
    if (text.isEmpty()) {
        setFiltered(series_);
        co_return;
    }
    // The names' keys are made at the first search of a list and kept for every later keystroke.
    const name_search::Query query = name_search::queryFor(text, keys_.cleaner());
    // This reference into keys_ is used only before the co_await below; a list change during a
    // suspension could invalidate it.
    const std::vector<name_search::Key>& keys = keys_.upTo(series_, &SeriesInfo::name);
    QList<SeriesInfo> hits;
    for (qsizetype i = 0; i < series_.size(); ++i)
        if (name_search::matches(keys[size_t(i)], query))
            hits.append(series_.at(i));
    setFiltered(hits);
    // The database is asked only for a text of 3 or more characters with few hits: "bat" with 4
    // hits goes on, with 5 it stops here.
    if (text.size() < 3 || hits.size() >= 5)
        co_return;

    QPointer<SeriesScreenState> self(this);
    QList<DbRow> rows;
    try {
        rows = co_await DbService::searchSeries(text);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || rows.isEmpty() || searchText_ != text)
        co_return;
    // Series already found in memory are skipped by id, so the fuller in-memory record wins over
    // the search row.
    QSet<qint64> seen;
    for (const SeriesInfo& s : std::as_const(hits))
        seen.insert(s.seriesId);
    for (const DbRow& row : std::as_const(rows)) {
        SeriesInfo s = fromSearchRow(row);
        if (!seen.contains(s.seriesId))
            hits.append(std::move(s));
    }
    setFiltered(hits);
}

SeriesInfo SeriesScreenState::fromSearchRow(const QVariantMap& row)
{
    // A missing column gives an empty text, or 0 for the id. Fields not set here, releaseDate
    // among them, keep their defaults.
    SeriesInfo s;
    s.seriesId = row.value(QStringLiteral("series_id")).toLongLong();
    s.name = text(row.value(QStringLiteral("name")));
    s.cover = text(row.value(QStringLiteral("cover")));
    s.genre = text(row.value(QStringLiteral("genre")));
    s.rating = text(row.value(QStringLiteral("rating")));
    s.categoryId = text(row.value(QStringLiteral("category_id")));
    return s;
}

bool SeriesScreenState::lessThan(const SeriesInfo& a, const SeriesInfo& b, const QString& sortBy)
{
    // Any key other than "rating" and "date" sorts by name, ignoring case. Ratings compare as
    // numbers, so "10" comes after "9", and unreadable ones count as 0.
    if (sortBy == QLatin1String("rating")) {
        const double ra = series_grid::ratingValue(a.rating), rb = series_grid::ratingValue(b.rating);
        if (ra != rb)
            return ra < rb;
    } else if (sortBy == QLatin1String("date")) {
        if (a.releaseDate != b.releaseDate)
            return a.releaseDate < b.releaseDate;
    } else {
        const QString na = a.name.toLower(), nb = b.name.toLower();
        if (na != nb)
            return na < nb;
    }
    return a.seriesId < b.seriesId;
}

void SeriesScreenState::setFiltered(QList<SeriesInfo> list)
{
    const QString by = sortBy_;
    const bool asc = sortAsc_;
    // Descending swaps the arguments instead of negating the result, which would make equal items
    // compare as less and break the sort's contract. Ties turn around too: ids 3 and 7 with equal
    // ratings come as 7, 3.
    std::stable_sort(list.begin(), list.end(), [&](const SeriesInfo& a, const SeriesInfo& b) {
        return asc ? lessThan(a, b, by) : lessThan(b, a, by);
    });
    filtered_.set(list);
}

// setFiltered() takes its list by value, so the sort works on a copy and the model can still
// compare it with its current rows.
void SeriesScreenState::_applySorting() { setFiltered(filtered_.items()); }

void SeriesScreenState::_sort(const QString& key)
{
    if (key == sortBy_) {
        sortAsc_ = !sortAsc_;
    } else {
        sortBy_ = key;
        // A new key starts descending unless it is the name. From the initial name order, "rating"
        // gives highest first, "rating" again lowest first, and "name" returns to A to Z.
        sortAsc_ = key == QLatin1String("name");
    }
    Q_EMIT sortChanged();
    _applySorting();
}
