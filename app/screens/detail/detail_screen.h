// The title detail page's state: metadata and warnings, which provider series holds the episodes,
// episode progress and recordings, and the play and record actions of both layouts.
#pragma once

#include "detail_launch.h"
#include "detail_series_resolver.h"
#include "models/catalogue_records.h"
#include "models/content_rating.h"
#include "models/watch_item.h"
#include "screens/player/player_launch.h"
#include "services/downloads/download_service.h"
#include "services/downloads/episode_recording.h"
#include "services/enrichment/content_warning_settings.h"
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

// Holds the page's state for QML to bind to, and doubles as the Page that the series resolver
// calls back into. Opener values come in through setters, the views read the rest through getters,
// and the invokable entry points start private coroutines that do the slow work. Private
// inheritance keeps the callbacks out of the class's public interface, although the resolver can
// still call them through its Page reference. The disposed_ flag ties the two together: shown() is
// its negation, and that is how a running search learns that the page has closed.
class DetailScreenState : public QObject, private DetailSeriesResolver::Page {
    Q_OBJECT
    QML_ELEMENT
    // What the opener passes; fixed for the page's life.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY openerChanged)
    Q_PROPERTY(QString streamUrl READ streamUrl WRITE setStreamUrl NOTIFY openerChanged)
    Q_PROPERTY(QString cover READ cover WRITE setCover NOTIFY openerChanged)
    Q_PROPERTY(qint64 resumePositionMs READ resumePositionMs WRITE setResumePositionMs NOTIFY openerChanged)
    Q_PROPERTY(qint64 seriesId READ seriesId WRITE setSeriesId NOTIFY openerChanged)
    Q_PROPERTY(QString rawName READ rawName WRITE setRawName NOTIFY openerChanged)
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY openerChanged)
    // What the layouts show; every change is one rebuild.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(bool isSeries READ _isSeriesContent NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString artwork READ artwork NOTIFY changed)
    Q_PROPERTY(QString playLabelPhone READ playLabelPhone NOTIFY changed)
    Q_PROPERTY(QString playLabelTv READ playLabelTv NOTIFY changed)
    Q_PROPERTY(bool hasImdb READ hasImdb NOTIFY changed)
    Q_PROPERTY(QString ratingStr READ ratingStr NOTIFY changed)
    Q_PROPERTY(QString yearStr READ yearStr NOTIFY changed)
    Q_PROPERTY(QString runtimeStr READ runtimeStr NOTIFY changed)
    Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString director READ director NOTIFY changed)
    Q_PROPERTY(QVariantList cast READ castCards NOTIFY changed)
    Q_PROPERTY(QVariantMap warnings READ warnings NOTIFY changed)
    Q_PROPERTY(QStringList seasons READ seasonLabels NOTIFY changed)
    Q_PROPERTY(QString selectedSeason READ selectedSeason WRITE setSelectedSeason NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodeRows NOTIFY changed)
public:
    // In milliseconds, so 30 seconds, the same unit as the resume position.
    static constexpr qint64 kContinueAfterMs = 30000;

    explicit DetailScreenState(QObject* parent = nullptr);
    ~DetailScreenState() override;

    QString title() const { return title_; }
    // Like the other inline setters, this emits even when the value is unchanged, so an
    // openerChanged handler that writes an opener property back would call itself again.
    void setTitle(const QString& v)
    {
        title_ = v;
        Q_EMIT openerChanged();
    }
    QString streamUrl() const { return streamUrl_; }
    void setStreamUrl(const QString& v)
    {
        streamUrl_ = v;
        Q_EMIT openerChanged();
    }
    QString cover() const { return cover_; }
    void setCover(const QString& v)
    {
        cover_ = v;
        Q_EMIT openerChanged();
    }
    qint64 resumePositionMs() const { return resumePositionMs_; }
    // The position is stored as given, with no clamping, so a reader must cope with any qint64.
    void setResumePositionMs(qint64 v)
    {
        resumePositionMs_ = v;
        Q_EMIT openerChanged();
    }
    qint64 seriesId() const { return seriesId_; }
    // The resolver tries a stored id only when it is 1 or more, so the default 0 stands for no
    // stored series.
    void setSeriesId(qint64 v)
    {
        seriesId_ = v;
        Q_EMIT openerChanged();
    }
    QString rawName() const { return rawName_; }
    void setRawName(const QString& v)
    {
        rawName_ = v;
        Q_EMIT openerChanged();
    }
    // The caller gets a bare pointer and no ownership; it stays valid only while some shared_ptr
    // still holds the service.
    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);

    // The view's entry points; each starts its work without waiting.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void playEpisode(int index);
    Q_INVOKABLE void playContinue();
    Q_INVOKABLE void removeFromHistory();
    Q_INVOKABLE void recordEpisode(int index);
    Q_INVOKABLE void recordSeason();
    Q_INVOKABLE void openDownloadMenu(int index);
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void showActorMovies(const QString& name);
    Q_INVOKABLE void showFullAdvisory();

    void onProgress(const DownloadProgress& event);
    QCoro::Task<> loadEpisodeProgress();
    QString episodeTitle(const Episode& e) const;
    QString episodeUrl(const Episode& e) const;

    // For tests and the views.
    bool isDisposed() const { return disposed_; }
    // This is a reference to the live map, not a copy, so do not keep it across a co_await or
    // anything else that may replace the seasons.
    const SeasonEpisodes& seasonMap() const { return seasons_; }
    QList<Episode> selectedEpisodes() const;
    std::optional<SeriesInfo> acceptedSeries() const { return series_; }
    // Stays empty until a loaded series turns out to lack the watched episode. The resolver does
    // not clear it afterwards, so a value here does not mean that the search failed.
    std::optional<qint64> fallbackSeriesId() const { return resolver_->fallbackSeriesId(); }
    const QHash<QString, WatchItem>& episodeProgress() const { return episodeProgress_; }
    // A URL with no entry reads as false, and asking does not add one.
    bool downloading(const QString& url) const { return marks_.downloading.value(url); }
    // Has three states: an empty result is not the same as false, so check for a value before
    // treating it as an answer.
    std::optional<bool> downloaded(const QString& url) const;
    const std::optional<ImdbInfo>& imdb() const { return imdb_; }
    const std::optional<ContentRating>& contentRating() const { return contentRating_; }

    bool loading() const { return loading_; }
    bool loadFailed() const { return loadFailed_; }
    QString heading() const;
    QString artwork() const;
    QString playLabelPhone() const;
    QString playLabelTv() const;
    bool hasImdb() const { return imdb_.has_value(); }
    QString ratingStr() const;
    QString yearStr() const;
    QString runtimeStr() const;
    QStringList genres() const;
    QString overview() const;
    QString director() const;
    QVariantList castCards() const;
    QVariantMap warnings() const;
    QStringList seasonLabels() const;
    // QML gets an empty string when no season is selected, since it cannot read the optional
    // itself.
    QString selectedSeason() const { return selectedSeason_.value_or(QString()); }
    void setSelectedSeason(const QString& label);
    QVariantList episodeRows() const;

Q_SIGNALS:
    // Shared by all seven opener properties, so writing one of them re-evaluates the bindings on
    // the others too.
    void openerChanged();
    // Shared by all the display properties. One emission makes QML read every bound getter again,
    // so finish updating related members before emitting, or the views will show a mix of old and
    // new state.
    void changed();

private:
    bool _isSeriesContent() const;
    QCoro::Task<> _fetchAll();
    QCoro::Task<> _retryLoad();
    // Coroutine arguments are taken by value, here and below, because a reference could dangle
    // once the caller has moved on while the coroutine is suspended.
    QCoro::Task<> _fetchContentWarnings(QString cleanedTitle);
    QCoro::Task<> _checkEpisodeDownloaded(QString url);
    QString _dlLabel(const QString& id) const;
    QString _seriesName() const;
    QCoro::Task<> _playEpisode(Episode episode);
    QCoro::Task<> _playContinue();
    QCoro::Task<> forgetAndLeave();
    QCoro::Task<> _downloadEpisode(Episode episode);
    QCoro::Task<> _downloadSeason();
    QCoro::Task<> _showDownloadMenu(QString url);
    QCoro::Task<> _showActorMovies(QString name);

    // The resolver asks this between its lookups and again just before handing over a series, so a
    // closed page neither starts further provider scans nor receives a late result.
    bool shown() const override { return !disposed_; }
    // Decides whether the search goes on. The resolver ignores the result of its own load attempts
    // and looks here instead, so acceptSeries must leave this true or later steps will run after a
    // success.
    bool hasSeasons() const override;
    // Called at most once per search, before the categories are fetched, and only when a service
    // is set and the page is still shown.
    void scanningProvider() override;
    // The map holds at least one season and is moved in, so it can be kept without a copy. The
    // cover may be missing or empty when neither the provider's list nor the catalogue had one.
    void acceptSeries(qint64 id, SeasonEpisodes seasons, const std::optional<QString>& cover) override;
    void rebuild() { Q_EMIT changed(); }
    const WatchItem* progressOf(const Episode& e, const QString& url) const;
    QCoro::Task<> playAndReload(PlayerRequest request);
    QString playerTitle(const Episode& e) const;
    qint64 playerSeriesId() const;
    QString episodeIcon() const;
    episode_recording::Request recordingOf(const Episode& e) const;
    episode_recording::Mark markRecording();

    QString title_;
    QString streamUrl_;
    QString cover_;
    qint64 resumePositionMs_ = 0;
    qint64 seriesId_ = 0;
    QString rawName_;
    // Shared ownership lets a suspended coroutine keep its own copy, so replacing the service here
    // does not destroy one that is still answering a request.
    std::shared_ptr<XtreamService> service_;

    std::optional<ImdbInfo> imdb_;
    std::optional<ContentRating> contentRating_;
    std::optional<ContentWarningSettings> cwSettings_;
    // Starts true so that a view bound before any work has begun shows loading rather than a
    // finished but empty page.
    bool loading_ = true;
    bool loadFailed_ = false;
    SeasonEpisodes seasons_;
    std::optional<QString> selectedSeason_;
    std::optional<SeriesInfo> series_;
    QHash<QString, WatchItem> episodeProgress_;
    episode_recording::Marks marks_;
    // Destroying this handle does not disconnect it; ending the subscription early takes an
    // explicit disconnect.
    QMetaObject::Connection progressSub_;
    // Deleted by the QObject base destructor, which runs after this class's own members are gone,
    // so the resolver must not call the page while it is being destroyed.
    DetailSeriesResolver* resolver_; // a child
    QSet<QString> checking_; // URLs whose saved state is being asked
    bool started_ = false;
    bool disposed_ = false;
};
