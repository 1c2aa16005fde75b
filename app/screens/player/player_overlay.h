// What the player shows over the picture: the controls and their auto-hide, the volume with its
// drag overlay, the scrub bar, the bottom tiles, the speed, sleep, fit and subtitle-size choices
// shown on them, and the next-episode card.
#pragma once

#include <QCoroTask>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ClockTimer;
class MpvEngine;
class PlayerItemState;
class PlayerQueue;
class PlayerTracks;

class PlayerOverlayHost;

class PlayerOverlay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the player screen owns it")
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsChanged)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY controlsChanged) // the layer: visible, no error
    Q_PROPERTY(bool modalOpen READ modalOpen NOTIFY controlsChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY controlsChanged)
    Q_PROPERTY(bool casting READ casting WRITE setCasting NOTIFY controlsChanged) // set by the casting side
    Q_PROPERTY(bool castConnected READ castingActive NOTIFY controlsChanged)
    Q_PROPERTY(QString streamInfo READ streamInfo NOTIFY playbackChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY playbackChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY playbackChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY controlsChanged) // set by the speed menu
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY controlsChanged)
    Q_PROPERTY(int sleepMinutesLeft READ sleepMinutesLeft WRITE setSleepMinutesLeft NOTIFY controlsChanged) // -1: none
    Q_PROPERTY(int displayMode READ displayMode WRITE setDisplayMode NOTIFY controlsChanged)
    Q_PROPERTY(QStringList displayModeNames READ displayModeNames CONSTANT)
    Q_PROPERTY(double subtitleScale READ subtitleScale WRITE setSubtitleScale NOTIFY controlsChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY playbackChanged)
    Q_PROPERTY(double volume READ volume NOTIFY controlsChanged)
    Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY controlsChanged)
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY controlsChanged)
    Q_PROPERTY(bool volumeHover MEMBER volumeHover_ NOTIFY controlsChanged)
    Q_PROPERTY(bool volumeOverlayVisible READ volumeOverlayVisible NOTIFY controlsChanged)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY playbackChanged)
    Q_PROPERTY(double scrubValue READ scrubValue NOTIFY playbackChanged)
    Q_PROPERTY(QVariantList bottomTiles READ bottomTiles NOTIFY controlsChanged)
    Q_PROPERTY(QString bottomFocusTile READ bottomFocusTile NOTIFY itemChanged)
    Q_PROPERTY(bool showNextEpisodeCard READ showNextEpisodeCard NOTIFY playbackChanged)
    Q_PROPERTY(QString nextCardHeading READ nextCardHeading NOTIFY playbackChanged)
    Q_PROPERTY(QString nextEpisodeTitle READ nextEpisodeTitle NOTIFY itemChanged)

public:
    enum Change { Playback = 1, Item = 2, Controls = 4, Everything = Playback | Item | Controls };
    Q_DECLARE_FLAGS(Changes, Change)

    PlayerOverlay(PlayerOverlayHost& host, PlayerQueue& queue, const PlayerTracks& tracks,
                  const PlayerItemState& itemState, QObject* parent);

    // At open, once the engine exists: the auto-hide, the volume overlay's timer, the subtitle line.
    void start();
    void stopTimers(); // the close step
    void notify(Changes what); // raises the groups; the screen's redraw calls it

    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void pointerHover();
    Q_INVOKABLE void focusBottomControls();
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void nudgeVolume(double step);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void wheelVolume(double verticalDelta);
    Q_INVOKABLE void volumeDragStart();
    Q_INVOKABLE void volumeDragUpdate(double dy, double screenHeight);
    Q_INVOKABLE void volumeDragEnd();
    Q_INVOKABLE void volumeSliderStart();
    Q_INVOKABLE void volumeSliderEnd();
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void seekBy(int seconds); // a transport button or key: seek, then show the controls
    Q_INVOKABLE void scrubStart(double value);
    Q_INVOKABLE void scrubMove(double value);
    Q_INVOKABLE void scrubEnd();
    Q_INVOKABLE void runTile(const QString& id);
    Q_INVOKABLE void dismissNextCard();
    Q_INVOKABLE void playNextFromCard();
    // Runs a dialog or sheet of the player; the keys stay with it until it ends, even by failing.
    QCoro::Task<void> runModal(std::function<QCoro::Task<void>()> action);

    // The controls stay up while the cast picker is open; their auto-hide belongs to the keys.
    void holdControls();
    void releaseControls();
    void setControlsVisible(bool visible);
    // The stored volume, read at open.
    void restoreVolume(double volume);
    void applyEngineVolume();
    // What the menus chose, on the tiles; the menu has set the engine already.
    void showMenuChoices(double speed, int sleepMinutesLeft, int displayMode);
    void setVideoWidth(int width);
    void setVideoHeight(int height);
    void onPosition(); // the next card's state follows every position and duration event

    bool controlsVisible() const { return controlsVisible_; }
    bool controlsShown() const;
    bool modalOpen() const { return modalOpen_; }
    bool fullscreen() const;
    bool casting() const { return casting_; }
    void setCasting(bool casting);
    bool castingActive() const;
    QString streamInfo() const;
    double sliderValue() const;
    qint64 shownPositionMs() const;
    QString timeText() const;
    double speed() const { return speed_; }
    void setSpeed(double speed);
    QString speedLabel() const;
    int sleepMinutesLeft() const { return sleepMinutesLeft_; }
    void setSleepMinutesLeft(int minutes);
    int displayMode() const { return displayMode_; }
    void setDisplayMode(int mode);
    QStringList displayModeNames() const;
    double subtitleScale() const { return subtitleScale_; }
    void setSubtitleScale(double scale);
    QString subtitleText() const { return subtitleText_; }
    double volume() const { return volume_; }
    double volumeBeforeMute() const { return volumeBeforeMute_; }
    QString volumeLabel() const;
    QString volumeIcon() const;
    bool volumeOverlayVisible() const { return volumeOverlayVisible_; }
    bool scrubbing() const { return scrubbing_; }
    double scrubValue() const { return scrubValue_; }
    QVariantList bottomTiles() const;
    QString bottomFocusTile() const;
    bool showNextEpisodeCard() const;
    QString nextCardHeading() const;
    QString nextEpisodeTitle() const;
    std::optional<int> videoWidth() const { return videoWidth_; }
    std::optional<int> videoHeight() const { return videoHeight_; }

Q_SIGNALS:
    // The properties in the screen's three groups, by what changes together.
    void playbackChanged();
    void itemChanged();
    void controlsChanged();
    void bottomFocusRequested(); // after the next frame: focus the bottom row's first target

private:
    void _autoHideControls();
    QCoro::Task<void> _toggleFullscreen();
    QString _nextEpisodeTitle() const;

    PlayerOverlayHost& host_;
    PlayerQueue& queue_;
    const PlayerTracks& tracks_;
    const PlayerItemState& itemState_;
    double volume_ = 100, volumeBeforeMute_ = 100;
    bool controlsVisible_ = true, scrubbing_ = false;
    double scrubValue_ = 0;
    bool modalOpen_ = false;
    bool casting_ = false;
    bool volumeHover_ = false, volumeOverlayVisible_ = false;
    double speed_ = 1.0, subtitleScale_ = 1.0;
    int sleepMinutesLeft_ = -1;
    int displayMode_ = 0;
    QString subtitleText_;
    std::optional<int> videoWidth_, videoHeight_;
    bool nextCardShown_ = false;
    int nextCardSeconds_ = -1;
    ClockTimer* hideTimer_ = nullptr;
    ClockTimer* volumeOverlayTimer_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PlayerOverlay::Changes)

// What the overlay reads of the screen under it and asks of it.
class PlayerOverlayHost {
public:
    virtual MpvEngine* engine() const = 0;
    virtual bool isDisposed() const = 0;
    virtual bool playing() const = 0;
    virtual bool hasError() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual bool autoplayNext() const = 0;
    virtual bool currentIsLive() const = 0;
    virtual bool currentIsLocalFile() const = 0;
    virtual bool hasEpisodeQueue() const = 0;
    virtual bool nextEnabled() const = 0;
    virtual void seekTo(qint64 ms) = 0;
    virtual void playNext() = 0;
    virtual void openTracks() = 0;
    virtual void openMenu(const QString& name) = 0;
    // The screen's groups and the overlay's are raised together, as the screen's listeners expect.
    virtual void redraw(PlayerOverlay::Changes what) = 0;

protected:
    ~PlayerOverlayHost() = default;
};
