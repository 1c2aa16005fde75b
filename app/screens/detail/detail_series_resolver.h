// Which provider series holds a title's episodes, tried in order: the id the opener stored, the
// catalogue's series of that name, the provider's lists one category at a time, and last a name
// match that lacks the watched episode.
#pragma once

#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DetailSeriesResolver : public QObject {
public:
    // The page the series is found for.
    class Page {
    public:
        virtual bool shown() const = 0;
        virtual bool hasSeasons() const = 0;
        virtual void scanningProvider() = 0; // the provider's lists are about to be read
        // The series found; `cover` as the catalogue or the provider's list gave it.
        virtual void acceptSeries(qint64 id, SeasonEpisodes seasons, const std::optional<QString>& cover) = 0;

    protected:
        ~Page() = default;
    };

    DetailSeriesResolver(Page& page, QObject* parent);

    void setService(std::shared_ptr<XtreamService> service) { service_ = std::move(service); }

    // Ends once a series is accepted, every way is tried, or the page is closed.
    QCoro::Task<> resolve(QString title, QString cleanedTitle, qint64 storedSeriesId, QString streamUrl);

    std::optional<qint64> fallbackSeriesId() const { return fallbackSeriesId_; }

private:
    QCoro::Task<bool> _tryLoadSeries(qint64 id, bool requireEpisode, std::optional<QString> cover = std::nullopt);
    QCoro::Task<> _findIptvSeries(QString cleanedTitle);
    bool _containsTargetEpisode(const SeasonEpisodes& seasons) const;

    Page& page_;
    std::shared_ptr<XtreamService> service_;
    QString title_; // as the opener passed it, for the log
    std::optional<QString> targetEpisodeId_;
    // The first name match without the watched episode, kept over retries.
    std::optional<qint64> fallbackSeriesId_;
    std::optional<QString> fallbackCover_;
};
