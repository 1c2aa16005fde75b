// The player's menus and toggles: sleep timer, display mode, speed, episode list, recording,
// external display, favourite and autoplay.
#pragma once

#include "player_overlay.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ClockTimer;
class MpvEngine;
class PlayerItemState;
class PlayerQueue;
class PlayerTracks;

// What the menus read of the screen and ask of it.
class PlayerMenuHost {
public:
    virtual MpvEngine* engine() const = 0;
    virtual bool isDisposed() const = 0;
    virtual bool currentIsLive() const = 0;
    virtual std::optional<qint64> liveStreamId() const = 0; // the channel the screen opened with
    virtual int startIndex() const = 0;
    virtual bool autoplayNext() const = 0;
    virtual void setAutoplayNext(bool on) = 0;
    virtual void exitPlayer() = 0;
    virtual void redraw(PlayerOverlay::Changes what) = 0;

protected:
    ~PlayerMenuHost() = default;
};

class PlayerMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the player screen owns it")
    Q_PROPERTY(int sleepMinutes READ sleepMinutes NOTIFY changed)
    Q_PROPERTY(int sleepRemainingSec READ sleepRemainingSec NOTIFY changed)
    Q_PROPERTY(QString sleepLabel READ sleepLabel NOTIFY changed)
    Q_PROPERTY(int displayMode READ displayMode NOTIFY changed)
    Q_PROPERTY(QStringList displayModeNames READ displayModeNames CONSTANT)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed) // 0: the stream's own
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY changed) // "" at 1.0
    Q_PROPERTY(bool favoriteAvailable READ favoriteAvailable NOTIFY changed)
    // True while the sleep dialog or the audio and subtitle sheet is open: the key map stays idle.
    Q_PROPERTY(bool modalOpen READ modalOpen NOTIFY modalOpenChanged)

public:
    struct SleepOption {
        QString label;
        int minutes;
    };
    struct FavoriteTarget {
        qint64 id;
        QString kind;
    };

    PlayerMenu(PlayerMenuHost& host, PlayerQueue& queue, PlayerItemState& itemState, PlayerTracks& tracks,
               QObject* parent);
    ~PlayerMenu() override;

    static QList<SleepOption> sleepOptions();
    static QStringList displayModeNames();
    static QList<double> speeds();

    // The detached forms the view calls.
    Q_INVOKABLE void showSleepTimerDialog();
    Q_INVOKABLE void setSleepTimer(int minutes);
    Q_INVOKABLE void cycleAspect(); // the Fit tile: the display-mode dialog
    Q_INVOKABLE void setDisplayMode(int mode);
    Q_INVOKABLE void cycleSpeed();
    Q_INVOKABLE void showPlaylist();
    Q_INVOKABLE void playFromList(int index);
    Q_INVOKABLE void saveForLater();
    Q_INVOKABLE void playOnExternalDisplay();
    Q_INVOKABLE void togglePlayerFavorite();
    Q_INVOKABLE void toggleAutoplay();
    Q_INVOKABLE void showAudioSubtitles();

    // Ends both sleep timers; the screen's close step.
    void stopTimers();

    // What the favourite button acts on: the catalogue's own id, which in a merged catalogue is not
    // the number in the stream URL. Live items use the channel the screen was opened with,
    // episodes their series, films the number in their URL; anything else has no favourite.
    static std::optional<FavoriteTarget> favoriteTarget(const PlayerQueue& queue, const PlayerMenuHost& host);

    int sleepMinutes() const { return sleepMinutes_; }
    int sleepRemainingSec() const { return sleepRemainingSec_; }
    QString sleepLabel() const;
    int displayMode() const { return displayMode_; }
    double aspectRatio() const;
    int speedIndex() const { return speedIndex_; }
    double speed() const { return speeds().at(speedIndex_); }
    QString speedLabel() const;
    bool favoriteAvailable() const;
    bool modalOpen() const { return modalOpen_; }

Q_SIGNALS:
    void changed();
    void modalOpenChanged();

private:
    QCoro::Task<void> _showSleepTimerDialog();
    QCoro::Task<void> _showDisplayModeDialog();
    QCoro::Task<void> _showPlaylist();
    QCoro::Task<void> _saveForLater();
    QCoro::Task<void> _playOnExternalDisplay();
    QCoro::Task<void> _togglePlayerFavorite();
    QCoro::Task<void> _showAudioSubtitles();

    QCoro::Task<void> runModal(QCoro::Task<void> action);
    void setModalOpen(bool open);
    void applyDisplayMode();
    bool mounted() const;
    void redraw();

    PlayerMenuHost& host_;
    PlayerQueue& queue_;
    PlayerItemState& itemState_;
    PlayerTracks& tracks_;
    int sleepMinutes_ = 0;
    int sleepRemainingSec_ = 0;
    ClockTimer* sleepTimer_;
    ClockTimer* sleepTickTimer_;
    int displayMode_ = 0;
    int speedIndex_ = 2;
    bool modalOpen_ = false;
};
