// The player screen's state: the one engine of the screen, its queue, opening, listeners, leaving.
#pragma once

#include "models/epg_program.h"
#include "models/player_item.h"
#include "models/xtream_config.h"
#include "player/mpv_engine.h"
#include "services/xtream_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class PlayerRecovery;
class PlayerRemote;
class PlayerResume;
class WakeLock;
struct RemoteMessage;

class PlayerScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, given by the opening screen before open().
    Q_PROPERTY(QString title MEMBER title_ NOTIFY inputsChanged)
    Q_PROPERTY(QString url MEMBER url_ NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList playlist READ playlistVariant WRITE setPlaylistVariant NOTIFY inputsChanged)
    Q_PROPERTY(int startIndex MEMBER startIndex_ NOTIFY inputsChanged)
    Q_PROPERTY(QString icon MEMBER icon_ NOTIFY inputsChanged)
    Q_PROPERTY(qint64 startPositionMs MEMBER startPositionMs_ NOTIFY inputsChanged)
    Q_PROPERTY(qint64 seriesId MEMBER seriesId_ NOTIFY inputsChanged)
    Q_PROPERTY(QVariant liveStreamId READ liveStreamIdVariant WRITE setLiveStreamIdVariant NOTIFY inputsChanged)
    Q_PROPERTY(XtreamService* service READ service WRITE setService NOTIFY inputsChanged)
    // The view's root item: the route _exitPlayer pops.
    Q_PROPERTY(QQuickItem* screen MEMBER screen_ NOTIFY inputsChanged)
    // What the view shows.
    Q_PROPERTY(MpvEngine* engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY changed)
    Q_PROPERTY(bool downloadSaved READ downloadSaved NOTIFY changed)
    Q_PROPERTY(bool downloadActive READ downloadActive NOTIFY changed)
    Q_PROPERTY(bool downloadPaused READ downloadPaused NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    friend class PlayerResume;
    friend class PlayerRecovery;
    friend class PlayerRemote;
    friend struct PlayerPip;

public:
    static constexpr const char* kUserAgent = "TiviMate/5.0.0 (Linux; Android 13) ExoPlayerLib/2.18.1";

    explicit PlayerScreenState(QObject* parent = nullptr);
    ~PlayerScreenState() override; // runs dispose() when the view did not

    // Inputs from C++ openers and tests.
    void setPlaylist(QList<PlayerItem> items) { playlist_ = std::move(items); }
    void setLiveStreamId(std::optional<qint64> id) { liveStreamId_ = id; }
    void setConfig(std::optional<XtreamConfig> config) { config_ = std::move(config); }
    const std::optional<XtreamConfig>& config() const { return config_; }
    XtreamService* service() const { return service_.get(); }
    void setService(XtreamService* service);

    Q_INVOKABLE void initState(); // the opening sequence; once
    Q_INVOKABLE void dispose();   // the close step; once
    Q_INVOKABLE void exitPlayer(); // _exitPlayer, started without waiting
    Q_INVOKABLE void retry();      // plays the current item again, keeping a resume not yet made
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void playPrev();
    // A seek the user asked for: it cancels a pending resume and arms the keep-guard.
    Q_INVOKABLE void seekTo(qint64 ms);
    // The application's state changed (Qt::ApplicationState).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    QCoro::Task<void> _applyMpvOptions();
    QCoro::Task<void> _play(QString url);
    QCoro::Task<void> _exitPlayer();
    QCoro::Task<void> _loadPlayerSettings();
    QCoro::Task<void> _loadAutoplaySetting();
    bool _currentIsLive() const;
    bool liveScreen() const; // the engine-tuning test, on the opening URL
    static QString _dedupeTitle(const QString& title);
    // Which sources _play opens: network schemes, local playlist entries, saved recordings.
    enum class Source { Network, Local, Refused };
    Source classify(const QString& url) const;
    // The error text for a URL that is not opened at all; "" when it may be opened.
    static QString refusalOf(const QString& url, Source source);

    MpvEngine* engine() const { return player_.get(); }
    bool loading() const { return loading_; }
    bool playing() const { return playing_; }
    bool hasError() const { return hasError_; }
    QString errorMessage() const { return errorMessage_; }
    QString currentTitle() const;
    qint64 positionMs() const { return positionMs_; }
    qint64 durationMs() const { return durationMs_; }
    int index() const { return index_; }
    const QList<PlayerItem>& items() const { return items_; }
    bool autoplayNext() const { return autoplayNext_; }
    int skipSeconds() const { return skipSeconds_; }
    double volume() const { return volume_; }
    double volumeBeforeMute() const { return volumeBeforeMute_; }
    bool isDisposed() const { return disposed_; }
    bool handedToPip() const { return handedToPip_; }
    void setHandedToPip(bool handed) { handedToPip_ = handed; }
    std::optional<int> videoWidth() const { return videoWidth_; }
    std::optional<int> videoHeight() const { return videoHeight_; }
    bool isFavorite() const { return isFavorite_; }
    bool downloadSaved() const { return downloadSaved_; }
    bool downloadActive() const { return downloadActive_; }
    bool downloadPaused() const { return downloadPaused_; }
    double downloadProgress() const { return downloadProgress_; }
    const std::optional<QList<EpgProgram>>& epg() const { return epg_; }
    qint64 resumePositionMs() const { return resumePositionMs_; }
    bool resumeDone() const { return resumeDone_; }
    bool userSeeked() const { return userSeeked_; }
    int retryAttempt() const { return retryAttempt_; }
    int stallReconnects() const { return stallReconnects_; }
    bool audioOnNull() const { return audioOnNull_; }
    PlayerResume& resume() const { return *resume_; }
    PlayerRecovery& recovery() const { return *recovery_; }
    PlayerRemote& remote() const { return *remote_; }
    Q_INVOKABLE void showCastPicker(); // the cast button: the "Cast to TV" sheet
    Q_INVOKABLE void enterMiniPlayer(); // the mini-player button: hands the engine to the card

Q_SIGNALS:
    void inputsChanged();
    void engineChanged();
    void changed();
    void focusRequested(); // after the first frame
    void popRequested();   // _exitPlayer is about to pop the screen's route
    // Seams for the screens that come later (resume, recovery, tracks): raised where their work starts.
    void savePositionWanted();
    void playbackErrorReported(const QString& text);
    void endOfFileReached();
    void tracksReapplyWanted();

private:
    QVariantList playlistVariant() const;
    void setPlaylistVariant(const QVariantList& list);
    QVariant liveStreamIdVariant() const;
    void setLiveStreamIdVariant(const QVariant& id);
    std::unique_ptr<MpvEngine> _createPlayer();
    void subscribe();
    void onPlaying(bool value);
    void onBuffering(bool value);
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void onLogMessage(const QString& prefix, const QString& level, const QString& text);
    void _pushRemoteState();
    // The open itself (stop, pause, load, unpause), without the property pass.
    QCoro::Task<MpvEngine::Reply> openInEngine(QString url);
    void redraw();
    void showError(const QString& message);

    // Inputs
    QString title_, url_, icon_;
    QList<PlayerItem> playlist_;
    int startIndex_ = 0;
    qint64 startPositionMs_ = 0;
    qint64 seriesId_ = 0;
    std::optional<qint64> liveStreamId_;
    std::shared_ptr<XtreamService> service_;
    std::optional<XtreamConfig> config_;
    QPointer<QQuickItem> screen_;

    // State
    std::unique_ptr<MpvEngine> player_;
    QList<PlayerItem> items_;
    int index_ = 0;
    bool loading_ = true;
    bool playing_ = false;
    bool hasError_ = false;
    QString errorMessage_;
    int retryAttempt_ = 0;
    qint64 positionMs_ = 0, durationMs_ = 0;
    qint64 resumePositionMs_ = 0;
    bool resumeDone_ = false, userSeeked_ = false;
    bool autoplayNext_ = true;
    int skipSeconds_ = 10;
    double volume_ = 100, volumeBeforeMute_ = 100;
    qint64 lastUiTick_ = 0, lastProgressAt_ = 0; // ms since the epoch
    bool progressSeen_ = false; // a forward position arrived for the current item
    std::optional<int> videoWidth_, videoHeight_;
    bool audioReapplied_ = false, subtitleReapplied_ = false, audioMissLogged_ = false, subtitleMissLogged_ = false;
    int stallReconnects_ = 0, tvAudioRetries_ = 0, audioDeviceCount_ = 0, audioUnitFailures_ = 0;
    bool audioOnNull_ = false;
    std::optional<QList<EpgProgram>> epg_;
    bool epgRequested_ = false;
    bool isFavorite_ = false;
    bool downloadSaved_ = false, downloadActive_ = false, downloadPaused_ = false;
    double downloadProgress_ = 0;
    int dismissedNextIndex_ = -1;
    bool controlsVisible_ = true, scrubbing_ = false;
    QMetaObject::Connection downloadSub_, logSub_;
    QList<QMetaObject::Connection> engineSubs_;
    WakeLock* wakeLock_ = nullptr;
    bool handedToPip_ = false;
    bool opened_ = false, disposed_ = false;
    quint64 playGeneration_ = 0;
    std::unique_ptr<PlayerResume> resume_;
    std::unique_ptr<PlayerRecovery> recovery_;
    std::unique_ptr<PlayerRemote> remote_;
};
