// The catalogue service every screen calls: categories, lists, episodes, the short guide, the
// account and play URLs of one provider account or M3U playlist.
#pragma once

#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/user_info.h"
#include "models/xtream_config.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Season label ("Season 1") to its episodes, in the provider's order.
using SeasonEpisodes = std::vector<std::pair<QString, QList<Episode>>>;

// Made with makeService and held by shared_ptr: the app root owns the one in use, and a screen that
// keeps it across a wait takes sharedFromThis(). Until the provider client lands, the lists are
// empty, the guide is empty and the account is blank; the play URLs are the account's own.
class XtreamService : public QObject, public std::enable_shared_from_this<XtreamService> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root builds the catalogue service")
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(90);

    explicit XtreamService(XtreamConfig config, std::chrono::milliseconds timeout = kDefaultTimeout);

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

private:
    XtreamConfig config_;
    std::chrono::milliseconds timeout_;
};

// QObjects shared with QML are deleted from the event loop, never in the middle of a binding.
template <class T, class... Args>
std::shared_ptr<T> makeService(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* s) { s->deleteLater(); });
}
