/*
 * Turns plain playback values into the texts, icon names and engine properties of the overlays.
 * The functions keep no state and touch no engine or widget, so the same input gives the same
 * answer and callers may use them in any order.
 */
#include "player_controls.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace player_controls {

QString formatDuration(qint64 ms)
{
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
    const QString ms2 = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + ms2 : ms2;
}

QString volumeIcon(double volume)
{
    // The bounds belong to the upper step: 34 is already "mid" and 67 already "high".
    if (volume <= 0)
        return QStringLiteral("muted");
    if (volume < 34)
        return QStringLiteral("low");
    if (volume < 67)
        return QStringLiteral("mid");
    return QStringLiteral("high");
}

QString volumeLabel(double volume)
{
    // Tested before rounding, so a volume of 0.3 reads "0%" and not "Muted", matching the "low"
    // icon.
    if (volume <= 0)
        return QStringLiteral("Muted");
    return QString::number(qRound(volume)) + QLatin1Char('%');
}

QString recordLabel(const Transfer& t)
{
    // The order is the priority: a running transfer hides the saved and paused states. Until some
    // progress is known it shows a word instead of "0%".
    if (t.active)
        return t.progress > 0 ? QString::number(qRound(t.progress * 100)) + QLatin1Char('%')
                              : QStringLiteral("Saving…");
    if (t.saved)
        return QStringLiteral("Saved");
    if (t.paused)
        return QStringLiteral("Resume");
    return QStringLiteral("Record");
}

bool showNextCard(const NextCard& c)
{
    // For a 2400000 ms item the card appears at 2360000, where exactly 40000 are left, and goes at
    // the end, where 0 are left. An unknown length of 0 never shows it.
    const qint64 left = c.durationMs - c.positionMs;
    return c.episodeQueue && c.hasNext && !c.dismissed && c.durationMs > 0 && left > 0 && left <= kNextCardWindowMs;
}

int secondsLeft(qint64 positionMs, qint64 durationMs)
{
    // Clamped while still 64 bits wide, so the cast to int cannot overflow. Part seconds are
    // dropped: 1999 ms gives 1.
    return int(std::clamp<qint64>((durationMs - positionMs) / 1000, 0, 999));
}

QString nextCardHeading(bool autoplay, int secondsLeft)
{
    return autoplay ? QStringLiteral("Next episode in %1s").arg(secondsLeft) : QStringLiteral("Up next");
}

QString streamInfo(std::optional<int> width, std::optional<int> height, const QString& audioInfo)
{
    // Without a picture size the whole line is empty, even when audioInfo has text.
    if (!width || !height)
        return {};
    QString text = QStringLiteral("%1x%2").arg(*width).arg(*height);
    if (!audioInfo.isEmpty())
        text += QStringLiteral(" • ") + audioInfo;
    return text;
}

QString speedLabel(double speed)
{
    if (std::abs(speed - 1.0) < 1e-9)
        return {};
    // 0.5x, 0.75x, 1.25x, 1.5x, 2.0x: at least one decimal.
    QString n = QString::number(speed, 'f', 2);
    // Stops when one digit is left after the point: "1.50" becomes "1.5" and "2.00" becomes "2.0",
    // while "1.25" has no zero to drop.
    while (n.endsWith(QLatin1Char('0')) && n.indexOf(QLatin1Char('.')) < n.size() - 2)
        n.chop(1);
    return n + QLatin1Char('x');
}

QString sleepLabel(int minutesLeft)
{
    return minutesLeft < 0 ? QStringLiteral("Sleep") : QStringLiteral("Sleep %1m").arg(minutesLeft);
}

QStringList displayModeNames()
{
    // Same order as DisplayMode, so a mode's value is the index of its name.
    return {QStringLiteral("Normal"), QStringLiteral("Full"), QStringLiteral("Zoom"),
            QStringLiteral("4:3"),    QStringLiteral("16:9"), QStringLiteral("2.35:1")};
}

QList<std::pair<QString, QString>> displayModeProperties(int mode)
{
    // "keepaspect" off stretches; a full panscan fills and crops; an override forces the shape.
    const QString keep = mode == Full ? QStringLiteral("no") : QStringLiteral("yes");
    const QString panscan = mode == Zoom ? QStringLiteral("1.0") : QStringLiteral("0.0");
    QString aspect = QStringLiteral("-1"); // the stream's own
    if (mode == Aspect4x3)
        aspect = QStringLiteral("4:3");
    else if (mode == Aspect16x9)
        aspect = QStringLiteral("16:9");
    else if (mode == Aspect235)
        aspect = QStringLiteral("2.35");
    // All three are returned for every mode, so that leaving Zoom for Normal also puts panscan
    // back to 0.0. A mode outside the enum gets the Normal values.
    return {{QStringLiteral("keepaspect"), keep},
            {QStringLiteral("panscan"), panscan},
            {QStringLiteral("video-aspect-override"), aspect}};
}

} // namespace player_controls
