// The series page's state: seasons and episodes, the enriched header, finished marks, playing an
// episode with its season as the queue, and recording episodes with their progress.
#pragma once

#include "episode_list_model.h"
#include "models/catalogue_records.h"
#include "services/downloads/download_service.h"
#include "services/downloads/episode_recording.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// Backs one series page in QML: bindings read plain getters over private fields, while the slow
// work is declared as coroutines returning QCoro tasks. The properties share a few change signals,
// so a write to a backing field reaches the view only once its group's signal is emitted. Episode
// rows travel separately, through a model the object holds by value. Download state is looked up
// by two different keys: downloading() and downloaded() take a url, progressOf() takes an id.
class SeriesDetailScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant series READ seriesVariant WRITE setSeriesVariant NOTIFY headerChanged)
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(QStringList seasons READ seasonLabels NOTIFY seasonsChanged)
    Q_PROPERTY(QString selectedSeason READ selectedSeason WRITE setSelectedSeason NOTIFY seasonsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY seasonsChanged)
    Q_PROPERTY(EpisodeListModel* episodes READ episodes CONSTANT)
    // The header, from the enrichment answer where it has one, else from the catalogue record.
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY headerChanged)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY headerChanged)
    Q_PROPERTY(QString imdbRating READ imdbRating NOTIFY headerChanged)
    Q_PROPERTY(QString imdbVotes READ imdbVotes NOTIFY headerChanged)
    Q_PROPERTY(int filledStars READ filledStars NOTIFY headerChanged) // -1: no stars
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY headerChanged)
    Q_PROPERTY(QString genres READ genres NOTIFY headerChanged)
    Q_PROPERTY(QString year READ year NOTIFY headerChanged)
    Q_PROPERTY(QString overview READ overview NOTIFY headerChanged)
    Q_PROPERTY(QString director READ director NOTIFY headerChanged)
    Q_PROPERTY(QString cast READ cast NOTIFY headerChanged)
public:
    static constexpr qint64 kResumeAfterMs = 30000;

    explicit SeriesDetailScreenState(QObject* parent = nullptr);
    ~SeriesDetailScreenState() override;

    void setSeries(const SeriesInfo& series);
    // Refers to series_ itself, so a caller that suspends or may trigger setSeries() needs its own
    // copy.
    const SeriesInfo& seriesInfo() const { return series_; }
    // A bare pointer for QML that carries no ownership; the share is held in service_.
    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);
    void setImdb(std::optional<ImdbInfo> info); // the enrichment answer

    // The view's entry points; each starts its work without waiting.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void play(int index);
    Q_INVOKABLE void record(int index);
    Q_INVOKABLE void recordSeason();
    Q_INVOKABLE void openDownloadMenu(int index);

    // The episode is taken by value because a coroutine's reference parameter could dangle after
    // the first suspension.
    QCoro::Task<> downloadEpisode(Episode episode);
    QCoro::Task<> downloadSeason();
    void onProgress(const DownloadProgress& event);

    QList<Episode> selectedEpisodes() const;
    bool isDisposed() const { return disposed_; }
    // A url without an entry reads as false.
    bool downloading(const QString& url) const { return marks_.downloading.value(url); }
    // The empty optional is a third state beside true and false, so test it before reading the
    // value.
    std::optional<bool> downloaded(const QString& url) const;
    std::optional<double> progressOf(const QString& id) const;

    // Wraps a copy: changing the variant leaves series_ as it is, and a new record has to come in
    // through setSeriesVariant().
    QVariant seriesVariant() const { return QVariant::fromValue(series_); }
    void setSeriesVariant(const QVariant& v);
    QStringList seasonLabels() const;
    // QML sees an empty string while no season is selected.
    QString selectedSeason() const { return selectedSeason_.value_or(QString()); }
    void setSelectedSeason(const QString& label);
    bool loading() const { return loading_; }
    EpisodeListModel* episodes() { return &episodes_; }
    QString title() const;
    QString cover() const { return series_.cover; }
    // value(0) gives an empty string when there are no backdrop paths, where at(0) would assert.
    QString backdrop() const { return series_.backdropPaths.value(0); }
    QString imdbRating() const;
    QString imdbVotes() const;
    int filledStars() const;
    QString ratingText() const;
    QString genres() const;
    QString year() const;
    QString overview() const;
    QString director() const;
    QString cast() const;

Q_SIGNALS:
    void headerChanged();
    void serviceChanged();
    // Also the notifier of loading and selectedSeason, so a change to loading_ needs this signal
    // too.
    void seasonsChanged();

private:
    QCoro::Task<> _load();
    QCoro::Task<> _fetchImdb();
    QCoro::Task<> _refreshWatched();
    QCoro::Task<> _checkDownloaded(QString url);
    QCoro::Task<> _play(int index);
    QCoro::Task<> _showDownloadMenu(QString url);
    QString _epUrl(const Episode& episode) const;
    QString _dlLabel(const QString& id) const;
    QString episodeTitle(const Episode& e) const; // "E" and the number when the title is empty
    episode_recording::Request recordingOf(const Episode& e) const;
    episode_recording::Mark markRecording();
    void refreshRows();

    SeriesInfo series_;
    std::shared_ptr<XtreamService> service_;
    SeasonEpisodes seasons_;
    std::optional<QString> selectedSeason_;
    // Starts true, so the view shows a loading state before any work has begun.
    bool loading_ = true;
    std::optional<ImdbInfo> imdb_;
    episode_recording::Marks marks_;
    QSet<QString> checking_;
    QSet<QString> watchedUrls_;
    // Only a handle: destroying or overwriting it does not disconnect, which takes an explicit
    // QObject::disconnect().
    QMetaObject::Connection progressSub_;
    // Dies with this object, so the pointer from episodes() must not be kept longer.
    EpisodeListModel episodes_;
    bool started_ = false;
    bool disposed_ = false;
};
