// The player screen's state: the one engine of the screen, its queue, opening, listeners, leaving.
#pragma once

#include "models/epg_program.h"
#include "models/player_item.h"
#include "models/xtream_config.h"
#include "player/mpv_engine.h"
#include "player_menu.h"
#include "player_overlay.h"
#include "player_recovery.h"
#include "player_resume.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class PlayerItemState;
class PlayerMenu;
class PlayerQueue;
class ClockTimer;
class PlayerRecovery;
class PlayerRemote;
class PlayerResume;
class PlayerTracks;
class WakeLock;
struct RemoteMessage;

class PlayerScreenState : public QObject,
                          public PlayerOverlayHost,
                          public PlayerRecoveryHost,
                          public PlayerResumeHost,
                          public PlayerMenuHost {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/player/player_item_state.h")
    Q_MOC_INCLUDE("screens/player/player_tracks.h")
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
    // The view's root item: the route leave pops.
    Q_PROPERTY(QQuickItem* screen MEMBER screen_ NOTIFY inputsChanged)
    // What the view shows.
    Q_PROPERTY(MpvEngine* engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY playbackChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY playbackChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY playbackChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY itemChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY playbackChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY playbackChanged)
    Q_PROPERTY(int index READ index NOTIFY itemChanged)
    Q_PROPERTY(bool autoplayNext READ autoplayNext NOTIFY controlsChanged)
    Q_PROPERTY(int skipSeconds READ skipSeconds NOTIFY controlsChanged) // the transport buttons' step
    // The track choices and the menus.
    Q_PROPERTY(PlayerTracks* tracks READ tracks CONSTANT)
    Q_PROPERTY(PlayerMenu* menu READ menu CONSTANT)
    // The playing item's download and favourite state.
    Q_PROPERTY(PlayerItemState* itemState READ itemState CONSTANT)
    // What shows over the picture: the controls, the volume, the tiles and the next card.
    Q_PROPERTY(PlayerOverlay* overlay READ overlay CONSTANT)
    // What the item offers the controls.
    Q_PROPERTY(bool isLive READ currentIsLive NOTIFY itemChanged)
    Q_PROPERTY(bool isLocalFile READ currentIsLocalFile NOTIFY itemChanged)
    Q_PROPERTY(bool hasEpisodeQueue READ hasEpisodeQueue NOTIFY itemChanged)
    Q_PROPERTY(bool channelButtons READ channelButtons NOTIFY itemChanged)
    Q_PROPERTY(bool prevEnabled READ prevEnabled NOTIFY itemChanged)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY itemChanged)
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY itemChanged)
    Q_PROPERTY(QString liveTitle READ liveTitle NOTIFY itemChanged)
    Q_PROPERTY(QVariantMap programmeBox READ programmeBox NOTIFY itemChanged) // empty: no box

public:
    static constexpr const char* kUserAgent = "TiviMate/5.0.0 (Linux; Android 13) ExoPlayerLib/2.18.1";

    using Change = PlayerOverlay::Change;
    using Changes = PlayerOverlay::Changes;
    static constexpr Change Playback = PlayerOverlay::Playback, Item = PlayerOverlay::Item,
                            Controls = PlayerOverlay::Controls, Everything = PlayerOverlay::Everything;

    explicit PlayerScreenState(QObject* parent = nullptr);
    ~PlayerScreenState() override; // runs dispose() when the view did not

    // Inputs from C++ openers and tests.
    void setPlaylist(QList<PlayerItem> items) { playlist_ = std::move(items); }
    std::optional<qint64> liveStreamId() const override { return liveStreamId_; }
    int startIndex() const override { return startIndex_; }
    qint64 seriesId() const { return seriesId_; }
    QQuickItem* screenItem() const { return screen_; }
    void setLiveStreamId(std::optional<qint64> id) { liveStreamId_ = id; }
    void setConfig(std::optional<XtreamConfig> config) { config_ = std::move(config); }
    const std::optional<XtreamConfig>& config() const { return config_; }
    XtreamService* service() const override { return service_.get(); }
    void setService(XtreamService* service);

    Q_INVOKABLE void initState(); // the opening sequence; once
    Q_INVOKABLE void dispose(); // the close step; once
    Q_INVOKABLE void exitPlayer() override; // leave, started without waiting
    // The app quits: every open player saves its position and closes as leaving it does.
    static QCoro::Task<void> closeOpenPlayersForQuit();
    Q_INVOKABLE void retry(); // plays the current item again, keeping a resume not yet made
    Q_INVOKABLE void playNext() override;
    Q_INVOKABLE void playPrev();
    // A seek the user asked for: it cancels a pending resume and arms the keep-guard.
    Q_INVOKABLE void seekTo(qint64 ms) override;
    // The application's state changed (Qt::ApplicationState).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // Saves the position, gives the system UI back and pops the screen.
    QCoro::Task<void> leave();
    bool currentIsLive() const override;
    bool liveScreen() const; // the engine-tuning test, on the opening URL
    static QString dedupeTitle(const QString& title);
    // Which sources _play opens: network schemes, local playlist entries, saved recordings.
    enum class Source { Network, Local, Refused };
    Source classify(const QString& url) const;
    // The error text for a URL that is not opened at all; "" when it may be opened.
    static QString refusalOf(const QString& url, Source source);

    MpvEngine* engine() const override { return player_.get(); }
    bool loading() const { return loading_; }
    bool playing() const override { return playing_; }
    bool hasError() const override { return hasError_; }
    QString errorMessage() const { return errorMessage_; }
    QString currentTitle() const;
    qint64 positionMs() const override { return positionMs_; }
    qint64 durationMs() const override { return durationMs_; }
    int index() const;
    const QList<PlayerItem>& items() const;
    // The queue's item, or the inputs' one before the queue is filled.
    PlayerItem currentItem() const;
    bool autoplayNext() const override { return autoplayNext_; }
    void setAutoplayNext(bool on) override;
    int skipSeconds() const { return skipSeconds_; }
    int bufferSizeMb() const { return bufferSizeMb_; }
    // The per-open demuxer limit for a buffer size chosen in settings: 32 MB keeps the base value,
    // 16 halves it, 64 doubles it; stored values outside 16 to 64 are held to those ends.
    static qint64 scaledDemuxerBytes(qint64 baseBytes, int bufferSizeMb);
    bool isDisposed() const override { return disposed_; }
    bool isOpen() const { return opened_ && !disposed_; } // opened and not yet closed

    // Keys and the controls' item side (player_keys.cpp, player_screen_controls.cpp).
    // A key event as it arrives: `release` for key-up, `autoRepeat` as the window system flags it.
    // Answers whether the key was the player's alone (Escape and back), so nothing above acts on it.
    Q_INVOKABLE bool handleKey(int key, bool release, bool autoRepeat);
    Q_INVOKABLE void togglePlayPauseEverywhere();
    void requestPop(); // any pop request: goes through leave()
    // Hooks filled by the track, menu, casting and mini-player sides; each only raises its signal.
    Q_INVOKABLE void openTracks() override { Q_EMIT tracksRequested(); }
    Q_INVOKABLE void openMenu(const QString& name) override { Q_EMIT menuRequested(name); }
    Q_INVOKABLE void openCastPicker() { Q_EMIT castPickerRequested(); }
    Q_INVOKABLE void enterPip() { Q_EMIT pipRequested(); }

    Q_INVOKABLE bool keysBlocked() const; // a dialog or sheet is over the player
    bool currentIsLocalFile() const override;
    bool hasEpisodeQueue() const override;
    bool channelButtons() const;
    bool prevEnabled() const;
    bool nextEnabled() const override;
    QString displayTitle() const;
    QString liveTitle() const;
    QVariantMap programmeBox() const;
    int keyRepeatCount() const { return keyRepeatCount_; }
    bool handedToPip() const { return handedToPip_; }
    void setHandedToPip(bool handed) { handedToPip_ = handed; }
    const std::optional<QList<EpgProgram>>& epg() const { return epg_; }
    bool resumeDone() const;
    // What the resume and recovery sides hold, to look at.
    const PlayerResume& resume() const { return *resume_; }
    const PlayerRecovery& recovery() const { return *recovery_; }
    PlayerTracks* tracks() const { return tracks_; }
    PlayerMenu* menu() const { return menu_; }
    PlayerItemState* itemState() const { return itemState_; }
    PlayerOverlay* overlay() const { return overlay_; }
    PlayerRemote& remote() const { return *remote_; }
    void showCastPicker(); // the cast button: the "Cast to TV" sheet
    void enterMiniPlayer(); // the mini-player button: hands the engine to the card

    // What the recovery, remote, menu and mini-player sides change on the screen.
    void redraw(Changes what) override;
    void showError(const QString& message) override;
    void showLoading() override; // a recovery step opens again
    void showPlaying(bool playing); // before the engine's own report, for a play or pause sent away
    void pushRemoteState() override;
    void saveStarting() override { Q_EMIT savePositionWanted(); }
    // The open itself (stop, pause, load, unpause), without the property pass.
    QCoro::Task<MpvEngine::Reply> openInEngine(QString url) override;

Q_SIGNALS:
    void inputsChanged();
    void engineChanged();
    // The view's properties in three groups, by what changes together.
    void playbackChanged(); // the open, its progress and what shows over the picture
    void itemChanged(); // the queue's item and what is known of it
    void controlsChanged(); // the controls, the volume and the view's settings
    void focusRequested(); // after the first frame
    void popRequested(); // leave() is about to pop the screen's route
    // Raised where a history write and a track re-apply start.
    void savePositionWanted();
    void tracksReapplyWanted();
    // Hooks (see openTracks and the others), and the view's focus moves.
    void tracksRequested();
    void
    menuRequested(const QString&
                      name); // "episodes", "record", "speed", "fit", "sleep", "autoplay", "favorite", "externalDisplay"
    void castPickerRequested();
    void pipRequested();

private:
    QCoro::Task<void> _applyMpvOptions();
    QCoro::Task<void> _play(QString url);
    QCoro::Task<void> _loadPlayerSettings();
    QCoro::Task<void> _loadAutoplaySetting();
    int _acceleratedSkipSec();
    QCoro::Task<void> _restoreSystemUI();

    QVariantList playlistVariant() const;
    void onLeaving(int index, bool finishing);
    void onMoved(int index);
    QCoro::Task<void> _loadEpg();
    void setPlaylistVariant(const QVariantList& list);
    QVariant liveStreamIdVariant() const;
    void setLiveStreamIdVariant(const QVariant& id);
    std::unique_ptr<MpvEngine> _createPlayer();
    void subscribe();
    void onPlaying(bool value);
    void onBuffering(bool value);
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void runMenu(const QString& name); // a tile's menu, run by the menus' controller
    void syncFromMenu(); // what the menus chose, on the tiles
    void startControlTimers(); // at open: the overlay's timers and the programme box's tick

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
    bool loading_ = true;
    bool playing_ = false;
    bool hasError_ = false;
    QString errorMessage_;
    qint64 positionMs_ = 0, durationMs_ = 0;
    bool autoplayNext_ = true;
    int skipSeconds_ = 10;
    int bufferSizeMb_ = 32;
    qint64 lastUiTick_ = 0, lastProgressAt_ = 0; // ms since the epoch
    bool progressSeen_ = false; // a forward position arrived for the current item
    std::optional<QList<EpgProgram>> epg_;
    bool epgRequested_ = false;
    int keyRepeatCount_ = 0;
    ClockTimer* epgTick_ = nullptr;
    QMetaObject::Connection downloadSub_, logSub_;
    QList<QMetaObject::Connection> engineSubs_;
    WakeLock* wakeLock_ = nullptr;
    bool handedToPip_ = false;
    bool opened_ = false, disposed_ = false;
    quint64 playGeneration_ = 0;
    PlayerQueue* queue_; // a child of the screen
    std::unique_ptr<PlayerResume> resume_;
    std::unique_ptr<PlayerRecovery> recovery_;
    PlayerTracks* tracks_; // children of the screen
    PlayerItemState* itemState_;
    PlayerMenu* menu_;
    PlayerOverlay* overlay_;
    std::unique_ptr<PlayerRemote> remote_;
};
