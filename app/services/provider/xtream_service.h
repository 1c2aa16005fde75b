// The catalogue service every screen calls: categories, lists, episodes, the short guide, the
// account and play URLs of one provider account or M3U playlist.
#pragma once

#include "base/single_flight.h"
#include "m3u_catalogue.h"
#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/user_info.h"
#include "models/xtream_config.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Season label ("Season 1") to its episodes, in the provider's order.
using SeasonEpisodes = std::vector<std::pair<QString, QList<Episode>>>;

// Made with makeService and held by shared_ptr: the app root owns the one in use, and a screen that
// keeps it across a wait takes sharedFromThis(). Failures reach the caller as ProviderError (a
// std::runtime_error) with the text to show and its kind; lists come back after the
// content-language filter. A list asked for with refresh fails when the provider answers something
// other than a list (an object on a bad login): the catalogue sync must not take that for an empty
// catalogue.
class XtreamService : public QObject, public std::enable_shared_from_this<XtreamService> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root builds the catalogue service")
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(90);

    explicit XtreamService(XtreamConfig config, std::chrono::milliseconds timeout = kDefaultTimeout);
    ~XtreamService() override; // the lists go on a worker: freeing them would hold the event loop

    const XtreamConfig& config() const { return config_; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    std::shared_ptr<XtreamService> sharedFromThis() { return shared_from_this(); }

    virtual QCoro::Task<QList<Category>> getLiveCategories(bool refresh = false);
    virtual QCoro::Task<QList<Category>> getVodCategories(bool refresh = false);
    virtual QCoro::Task<QList<Category>> getSeriesCategories(bool refresh = false);
    virtual QCoro::Task<QList<LiveStream>> getLiveStreams(std::optional<QString> categoryId = std::nullopt,
                                                          bool refresh = false);
    virtual QCoro::Task<QList<VodStream>> getVodStreams(std::optional<QString> categoryId = std::nullopt,
                                                        bool refresh = false);
    virtual QCoro::Task<QList<SeriesInfo>> getSeries(std::optional<QString> categoryId = std::nullopt,
                                                     bool refresh = false);
    virtual QCoro::Task<SeasonEpisodes> getSeriesEpisodes(qint64 seriesId);
    virtual QCoro::Task<QList<EpgProgram>> getShortEpg(qint64 streamId, int limit); // never fails
    virtual QCoro::Task<UserInfo> getAccountInfo();

    virtual QString getLiveUrl(qint64 streamId) const;
    virtual QString getVodUrl(qint64 streamId, const QString& extension) const;
    virtual QString getSeriesUrl(const QString& episodeId, const QString& extension) const;
    virtual void clearCache();

    // How the service reads an answer that must be a JSON object (the account, a series'
    // episodes); throws ProviderError with the text to show.
    static nlohmann::ordered_json objectFrom(const QByteArray& utf8);
    // The seasons of a "get_series_info" answer; `dropped` counts the elements that were no object.
    static SeasonEpisodes seasonsFrom(const nlohmann::ordered_json& info, qsizetype* dropped = nullptr);

protected:
    // The body as UTF-8 bytes; at most `maxBytes` (XtreamRequestLadder's caps).
    QCoro::Task<QByteArray> fetchUtf8(QString url, qint64 maxBytes);
    QCoro::Task<nlohmann::ordered_json> _getJson(QString url);
    QCoro::Task<nlohmann::ordered_json> _getList(QString url);
    QCoro::Task<nlohmann::ordered_json> _getListCached(QString url, QString cacheKey, bool refresh);
    QString _cachePrefix() const;

private:
    // _getList; with listRequired, an answer that is not a JSON array fails instead of giving [].
    QCoro::Task<nlohmann::ordered_json> fetchList(QString url, bool listRequired);
    template <class T>
    QCoro::Task<QList<T>> streams(QHash<QString, QList<T>>& memory, const char* action, const char* keyStem,
                                  std::optional<QString> categoryId, bool refresh);
    QCoro::Task<QList<Category>> categories(std::optional<QList<Category>>& memory, const char* action,
                                            const char* cacheKey, bool refresh);

    // The M3U branch (xtream_service_m3u.cpp): every id is an index into the playlist's entries.
    // Fills the M3U state, which the list calls below read.
    QCoro::Task<> loadM3u(bool refresh); // one load at a time: callers meanwhile share it
    QCoro::Task<> fetchM3u();
    QCoro::Task<QList<Category>> m3uLiveCategories(bool refresh);
    QCoro::Task<QList<Category>> m3uVodCategories(bool refresh);
    QCoro::Task<QList<Category>> m3uSeriesCategories(bool refresh);
    QCoro::Task<QList<LiveStream>> m3uLiveStreams(std::optional<QString> categoryId, bool refresh);
    QCoro::Task<QList<VodStream>> m3uVodStreams(std::optional<QString> categoryId, bool refresh);
    QCoro::Task<QList<SeriesInfo>> m3uSeries(std::optional<QString> categoryId, bool refresh);
    QCoro::Task<SeasonEpisodes> m3uSeriesEpisodes(qint64 seriesId);
    QCoro::Task<UserInfo> m3uAccountInfo();
    // The entry's URL; "" for no such entry, and for a local file named by a playlist from the
    // network, which must not make the player open files on this machine.
    QString m3uPlayUrl(qint64 id) const;

    XtreamConfig config_;
    std::chrono::milliseconds timeout_;
    async::SingleFlight m3uLoad_;
    std::optional<QList<M3uChannel>> m3uChannels_;
    QList<int> m3uLive_;
    QList<int> m3uMovies_;
    QList<M3uShow> m3uShows_;
    bool m3uRemote_ = false;
    std::optional<QList<Category>> liveCats_;
    std::optional<QList<Category>> vodCats_;
    std::optional<QList<Category>> seriesCats_;
    QHash<QString, QList<LiveStream>> liveCache_;
    QHash<QString, QList<VodStream>> vodCache_;
    QHash<QString, QList<SeriesInfo>> seriesCache_;
};

// QObjects shared with QML are deleted from the event loop, never in the middle of a binding.
template <class T, class... Args>
std::shared_ptr<T> makeService(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* s) { s->deleteLater(); });
}
