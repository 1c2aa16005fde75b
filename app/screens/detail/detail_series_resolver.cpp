/*
 * Searches for the series behind a title and hands the first acceptable one to the page. resolve
 * runs the steps in order, _findIptvSeries walks the provider's categories, and both pass
 * candidates to _tryLoadSeries, which fetches the episodes, checks them and delivers them. The
 * steps are linked through page_.hasSeasons() rather than return values: a later step runs only
 * while the page has no seasons. A candidate without the watched episode is remembered as the
 * fallback, which the last step loads with that check turned off.
 */
#include "detail_series_resolver.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "detail_naming.h"
#include "services/db/db_service.h"
#include "services/provider/runtime_config.h"

#include <QPointer>

namespace {

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

} // namespace

DetailSeriesResolver::DetailSeriesResolver(Page& page, QObject* parent) : QObject(parent), page_(page) {}

QCoro::Task<> DetailSeriesResolver::resolve(QString title, QString cleaned, qint64 storedSeriesId, QString streamUrl)
{
    // Lives in the coroutine frame and turns null if the resolver is deleted during a co_await, so
    // it must be tested before any member is touched again.
    QPointer<DetailSeriesResolver> self(this);
    title_ = title;
    targetEpisodeId_ = detail_naming::targetEpisodeId(streamUrl);
    // When the stream URL yields no episode id, nothing is required and the first candidate with
    // any seasons is accepted.
    const bool require = targetEpisodeId_.has_value();
    // 1. The id the opener stored, unless the catalogue names another show.
    if (storedSeriesId >= 1) {
        try {
            std::optional<QString> name;
            // A failed name lookup counts as no name, so the stored id still gets its chance
            // below.
            try {
                name = co_await DbService::getSeriesName(storedSeriesId);
            } catch (const std::exception&) {
                name.reset();
            }
            if (!self)
                co_return;
            // Rejection needs two known names that differ; a missing catalogue name or an empty
            // cleaned title lets the id through. An id rejected here is never loaded, so it does
            // not become the fallback either.
            if (name && !cleaned.isEmpty() && !detail_naming::titlesMatch(RuntimeConfig::cleanName(*name), cleaned)) {
                AppLog::d(log_tag::kMatch, QStringLiteral("REJECTED stored seriesId=") +
                                               QString::number(storedSeriesId) + QStringLiteral(" (") + quoted(*name) +
                                               QStringLiteral(") for title ") + quoted(cleaned));
            } else {
                co_await _tryLoadSeries(storedSeriesId, require);
            }
        } catch (const std::exception&) {
        }
    }
    // 2. The catalogue's own series of that name.
    if (self && page_.shown() && !page_.hasSeasons() && !cleaned.isEmpty()) {
        // A catalogue error ends only this step, and the search moves on to the provider's lists.
        try {
            const std::optional<qint64> id = co_await DbService::findSeriesId(cleaned);
            if (self && id) {
                // Unlike in step 1, an error from this lookup leaves the whole step, so the id is
                // not tried.
                const std::optional<QString> name = co_await DbService::getSeriesName(*id);
                if (self && name && !detail_naming::titlesMatch(RuntimeConfig::cleanName(*name), cleaned)) {
                    AppLog::d(log_tag::kMatch, QStringLiteral("REJECTED db match seriesId=") + QString::number(*id) +
                                                   QStringLiteral(" (") + quoted(*name) +
                                                   QStringLiteral(") for title ") + quoted(cleaned));
                } else if (self) {
                    co_await _tryLoadSeries(*id, require);
                }
            }
        } catch (const std::exception&) {
        }
    }
    // 3. The provider's lists, one category at a time.
    if (self && page_.shown() && !page_.hasSeasons() && !cleaned.isEmpty()) {
        co_await _findIptvSeries(cleaned);
    }
    // 4. A name match without the watched episode beats nothing.
    if (self && page_.shown() && !page_.hasSeasons() && fallbackSeriesId_) {
        AppLog::d(log_tag::kMatch,
                  QStringLiteral("no candidate contains episode ") + targetEpisodeId_.value_or(QString()) +
                      QStringLiteral("; falling back to seriesId=") + QString::number(*fallbackSeriesId_));
        // Only the id and cover were kept, so the episodes are fetched again, this time without
        // requiring the watched one.
        co_await _tryLoadSeries(*fallbackSeriesId_, false, fallbackCover_);
    }
}

// Returns true once a loaded series passes the check, even if the page closed before it could be
// delivered. No service, no seasons, a missing required episode or an exception all give false.
QCoro::Task<bool> DetailSeriesResolver::_tryLoadSeries(qint64 id, bool requireEpisode, std::optional<QString> cover)
{
    QPointer<DetailSeriesResolver> self(this);
    // The local copy keeps the service alive across the co_await even if setService swaps the
    // member meanwhile.
    std::shared_ptr<XtreamService> service = service_;
    if (!service)
        co_return false;
    try {
        SeasonEpisodes seasons = co_await service->getSeriesEpisodes(id);
        if (!self || seasons.empty())
            co_return false;
        if (requireEpisode && !_containsTargetEpisode(seasons)) {
            // The first such candidate wins. If series 12 and then series 30 both lack the
            // episode, the fallback stays 12.
            if (!fallbackSeriesId_)
                fallbackSeriesId_ = id;
            if (!fallbackCover_ && cover && !cover->isEmpty())
                fallbackCover_ = cover;
            AppLog::d(log_tag::kMatch, QStringLiteral("seriesId=") + QString::number(id) +
                                           QStringLiteral(" matches by name but lacks watched episode ") +
                                           targetEpisodeId_.value_or(QString()) + QStringLiteral(" — skipping"));
            co_return false;
        }
        // Steps 1 and 2 pass no cover, so the catalogue is asked for one; a cover from the
        // provider's list saves that lookup.
        if (!cover || cover->isEmpty()) {
            cover = co_await DbService::getSeriesCover(id);
            if (!self)
                co_return true;
        }
        // The resolver can still exist after its page has been disposed, so this is tested
        // separately from self.
        if (!page_.shown())
            co_return true;
        AppLog::d(log_tag::kMatch, QStringLiteral("accepted seriesId=") + QString::number(id) +
                                       QStringLiteral(" for ") + quoted(title_));
        page_.acceptSeries(id, std::move(seasons), cover);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Scans every season, because the stream URL gives only an episode id and not the season it
// belongs to.
bool DetailSeriesResolver::_containsTargetEpisode(const SeasonEpisodes& seasons) const
{
    if (!targetEpisodeId_)
        return true;
    for (const auto& season : seasons)
        for (const Episode& e : season.second)
            if (e.id == *targetEpisodeId_)
                return true;
    return false;
}

QCoro::Task<> DetailSeriesResolver::_findIptvSeries(QString cleaned)
{
    if (cleaned.isEmpty())
        co_return;
    QPointer<DetailSeriesResolver> self(this);
    std::shared_ptr<XtreamService> service = service_;
    if (!service)
        co_return;
    if (page_.shown())
        page_.scanningProvider();
    // Both sides are lowercased before matching, so differences in case between the provider's
    // names and the title do not matter.
    const QString target = cleaned.toLower();
    const bool require = targetEpisodeId_.has_value();
    QList<Category> categories;
    try {
        // Without the categories there is nothing to scan; returning lets resolve go on to the
        // fallback.
        categories = co_await service->getSeriesCategories();
    } catch (const std::exception&) {
        co_return;
    }
    for (const Category& category : std::as_const(categories)) {
        // A closed page asks the provider nothing more.
        if (!self || !page_.shown())
            co_return;
        if (category.id == QLatin1String("__all__"))
            continue;
        try {
            const QList<SeriesInfo> list = co_await service->getSeries(category.id);
            for (const SeriesInfo& s : list) {
                // Checked for each entry because loading the previous match suspends, and the page
                // may have closed in that time.
                if (!self || !page_.shown())
                    co_return;
                if (!detail_naming::titlesMatch(RuntimeConfig::cleanName(s.name).toLower(), target))
                    continue;
                AppLog::d(log_tag::kMatch, QStringLiteral("title ") + quoted(target) +
                                               QStringLiteral(" name-matched series ") + quoted(s.name) +
                                               QStringLiteral(" (id=") + QString::number(s.seriesId) +
                                               QStringLiteral(")"));
                co_await _tryLoadSeries(s.seriesId, require, s.cover);
                // A match that lacked the watched episode leaves the page without seasons, so the
                // loop goes on to the next entry of that name.
                if (!self || page_.hasSeasons())
                    co_return;
            }
        } catch (const std::exception&) {
            // One unreadable category skips only itself.
        }
        if (!self || page_.hasSeasons())
            co_return;
    }
}
