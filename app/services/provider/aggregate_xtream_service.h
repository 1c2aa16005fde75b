// The catalogue service over several playlists merged into one catalogue: the active one and,
// under their positions in the stored list, the other enabled ones.
#pragma once

#include "xtream_service.h"

#include <functional>
#include <map>
#include <set>

// Ids below kRange belong to the primary; playlist k's ids sit at (k + 1) * kRange + own id and its
// category ids read "ag<k>:<own id>". Stored favourites and history hold these ids, so the scheme
// is fixed even though a provider id of kRange or more cannot be routed back (it is logged once).
class AggregateXtreamService : public XtreamService {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root builds the catalogue service")
public:
    using Others = std::map<int, std::shared_ptr<XtreamService>>;
    static constexpr qint64 kRange = 50'000'000;

    AggregateXtreamService(std::shared_ptr<XtreamService> primary, Others others);

    const std::shared_ptr<XtreamService>& primary() const { return primary_; }
    const Others& others() const { return others_; }

    QCoro::Task<QList<Category>> getLiveCategories(bool refresh = false) override;
    QCoro::Task<QList<Category>> getVodCategories(bool refresh = false) override;
    QCoro::Task<QList<Category>> getSeriesCategories(bool refresh = false) override;
    QCoro::Task<QList<LiveStream>> getLiveStreams(std::optional<QString> categoryId = std::nullopt,
                                                  bool refresh = false) override;
    QCoro::Task<QList<VodStream>> getVodStreams(std::optional<QString> categoryId = std::nullopt,
                                                bool refresh = false) override;
    QCoro::Task<QList<SeriesInfo>> getSeries(std::optional<QString> categoryId = std::nullopt,
                                             bool refresh = false) override;
    QCoro::Task<SeasonEpisodes> getSeriesEpisodes(qint64 seriesId) override;
    QCoro::Task<QList<EpgProgram>> getShortEpg(qint64 streamId, int limit) override;
    QCoro::Task<UserInfo> getAccountInfo() override;

    QString getLiveUrl(qint64 streamId) const override;
    QString getVodUrl(qint64 streamId, const QString& extension) const override;
    QString getSeriesUrl(const QString& episodeId, const QString& extension) const override;
    void clearCache() override;

    static QString nsCat(int k, const QString& id);
    static qint64 nsId(int k, qint64 id);

private:
    template <class T>
    using ListOp = std::function<QCoro::Task<QList<T>>(XtreamService&, const std::optional<QString>&)>;
    template <class T>
    using MapOp = T (*)(int, const T&);

    // The service that owns a merged id and the id it knows; no service when k has none.
    struct Route {
        std::shared_ptr<XtreamService> service;
        qint64 id = 0;
        int k = -1; // -1: the primary
    };
    Route route(qint64 id) const;

    template <class T>
    QCoro::Task<QList<T>> merged(ListOp<T> op, MapOp<T> map, std::optional<QString> categoryId);
    QCoro::Task<QList<Category>> _mergeCats(ListOp<Category> op);

    static LiveStream mapLive(int k, const LiveStream& s);
    static VodStream _mapVod(int k, const VodStream& s);
    static SeriesInfo _mapSeries(int k, const SeriesInfo& s);
    static Category mapCategory(int k, const Category& c);

    template <class T>
    void noteUnroutable(int k, const QList<T>& items);
    void noteUnroutable(int k, qint64 ownId);

    std::shared_ptr<XtreamService> primary_;
    Others others_;
    std::set<int> unroutableLogged_; // playlist positions already logged; -1 is the primary
};
