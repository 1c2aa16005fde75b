// The mini player's card: its place on the window, its own controls and what it shows of the engine.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MpvEngine;
class WakeLock;

class MiniPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* engine READ engineObject WRITE setEngineObject NOTIFY engineChanged)
    Q_PROPERTY(double left READ left NOTIFY placeChanged)
    Q_PROPERTY(double top READ top NOTIFY placeChanged)
    Q_PROPERTY(bool placed READ placed NOTIFY placeChanged)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY controlsShownChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY playbackChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY playbackChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playbackChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY playbackChanged)
    Q_PROPERTY(double progress READ progress NOTIFY playbackChanged)
    // The engine's current subtitle line: the player's track helper goes with its screen.
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)
    // What the page under the card gives up so that the card hides none of it: the band between
    // the card and the nearer of the window's top and bottom edges.
    Q_PROPERTY(double insetTop READ insetTop NOTIFY insetsChanged)
    Q_PROPERTY(double insetBottom READ insetBottom NOTIFY insetsChanged)
public:
    static constexpr double kWidth = 280, kHeight = 170;
    static constexpr int kFirstHideMs = 3000, kTapHideMs = 4000;

    explicit MiniPlayerState(QObject* parent = nullptr);

    QObject* engineObject() const;
    void setEngineObject(QObject* engine);
    double left() const { return left_; }
    double top() const { return top_; }
    bool placed() const { return placed_; }
    bool controlsShown() const { return controlsShown_; }
    bool playing() const { return playing_; }
    qint64 positionMs() const { return positionMs_; }
    qint64 durationMs() const { return durationMs_; }
    QString positionText() const { return fmt(positionMs_); }
    QString durationText() const { return fmt(durationMs_); }
    double progress() const;
    QString subtitleText() const { return subtitleText_; }
    double insetTop() const { return insetTop_; }
    double insetBottom() const { return insetBottom_; }
    bool holdsWakeLock() const;

    // Bottom right at the first call; later calls only keep the card inside the window.
    Q_INVOKABLE void place(double windowWidth, double windowHeight);
    Q_INVOKABLE void drag(double dx, double dy, double windowWidth, double windowHeight);
    Q_INVOKABLE void endDrag(); // the page takes its new inset once, not at every move
    Q_INVOKABLE void tap();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void seekBy(qint64 deltaMs);
    Q_INVOKABLE void close();
    Q_INVOKABLE void expand();

    Q_INVOKABLE static QString fmt(qint64 ms); // MM:SS, or H:MM:SS from one hour
    // `value` within 0 .. extent - size; 0 when the window is smaller than the card.
    static double clampInto(double value, double extent, double size);

Q_SIGNALS:
    void engineChanged();
    void placeChanged();
    void controlsShownChanged();
    void playbackChanged();
    void subtitleTextChanged();
    void insetsChanged();

private:
    void subscribe();
    void hideAfter(int ms);
    void setControlsShown(bool shown);
    void setSubtitleText(const QString& text);
    void setPlaying(bool playing);
    void publishInsets();

    QPointer<MpvEngine> engine_;
    QList<QMetaObject::Connection> subs_;
    double left_ = 0, top_ = 0;
    bool placed_ = false;
    bool controlsShown_ = true;
    bool playing_ = true;
    qint64 positionMs_ = 0, durationMs_ = 0;
    QString subtitleText_;
    WakeLock* wakeLock_ = nullptr;
    double windowHeight_ = 0;
    double insetTop_ = 0, insetBottom_ = 0;
    quint64 hideGeneration_ = 0;
};
