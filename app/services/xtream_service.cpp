/*
 * Answers the catalogue requests with empty results and builds play URLs by handing the ids and
 * extensions to the account's config. The list methods touch neither the config nor the timeout,
 * and they finish without waiting.
 */
#include "xtream_service.h"

XtreamService::XtreamService(XtreamConfig config, std::chrono::milliseconds timeout)
    : config_(std::move(config))
    , timeout_(timeout)
{
}

// The refresh flag and the category filter are unnamed here because they have no effect on an
// empty answer.
QCoro::Task<QList<Category>> XtreamService::getLiveCategories(bool) { co_return {}; }
QCoro::Task<QList<Category>> XtreamService::getVodCategories(bool) { co_return {}; }
QCoro::Task<QList<Category>> XtreamService::getSeriesCategories(bool) { co_return {}; }
QCoro::Task<QList<LiveStream>> XtreamService::getLiveStreams(std::optional<QString>, bool) { co_return {}; }
QCoro::Task<QList<VodStream>> XtreamService::getVodStreams(std::optional<QString>, bool) { co_return {}; }
QCoro::Task<QList<SeriesInfo>> XtreamService::getSeries(std::optional<QString>, bool) { co_return {}; }
QCoro::Task<SeasonEpisodes> XtreamService::getSeriesEpisodes(qint64) { co_return {}; }
QCoro::Task<QList<EpgProgram>> XtreamService::getShortEpg(qint64, int) { co_return {}; }
QCoro::Task<UserInfo> XtreamService::getAccountInfo() { co_return UserInfo{}; }

// The URL carries the account's credentials in whatever form XtreamConfig writes, and stored_url
// has to recognise that form.
QString XtreamService::getLiveUrl(qint64 streamId) const { return config_.liveStreamUrl(streamId); }

QString XtreamService::getVodUrl(qint64 streamId, const QString& extension) const
{
    return config_.vodStreamUrl(streamId, extension);
}

QString XtreamService::getSeriesUrl(const QString& episodeId, const QString& extension) const
{
    return config_.seriesStreamUrl(episodeId, extension);
}

// No results are kept between calls, so there is nothing to drop.
void XtreamService::clearCache() {}
