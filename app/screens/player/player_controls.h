// What the player's overlays show, worked out from plain values: times, labels, icons, the card.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace player_controls {

constexpr qint64 kAutoHideMs = 5000;
constexpr qint64 kVolumeOverlayMs = 900;
constexpr qint64 kNextCardWindowMs = 40000;

// 0 -> 00:00, 65 s -> 01:05, 3725 s -> 1:02:05.
QString formatDuration(qint64 ms);

// The speaker of the volume tile and overlay: "muted", "low", "mid" or "high".
QString volumeIcon(double volume);
QString volumeLabel(double volume); // "42%", or "Muted" at 0

struct Transfer {
    bool active = false;
    bool saved = false;
    bool paused = false;
    double progress = 0; // 0..1
};
QString recordLabel(const Transfer& t);

// The next-episode card: shown in the last 40 s of an on-demand item that has a next one.
struct NextCard {
    bool episodeQueue = false; // not live, two or more items
    bool hasNext = false;
    bool dismissed = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
};
bool showNextCard(const NextCard& c);
// Whole seconds left, clamped to 0..999.
int secondsLeft(qint64 positionMs, qint64 durationMs);
QString nextCardHeading(bool autoplay, int secondsLeft);

QString streamInfo(std::optional<int> width, std::optional<int> height, const QString& audioInfo);
QString speedLabel(double speed); // "" at 1.0
QString sleepLabel(int minutesLeft); // "Sleep" when no timer (minutesLeft < 0)

// The six display modes of the video view.
enum DisplayMode { Normal, Full, Zoom, Aspect4x3, Aspect16x9, Aspect235 };
QStringList displayModeNames();
// The engine properties that draw `mode`, as name/value pairs in the order they are set.
QList<std::pair<QString, QString>> displayModeProperties(int mode);

} // namespace player_controls
