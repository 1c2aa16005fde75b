/*
 * Turns moments into pixels for the guide grid. window() chooses the range by the wall clock,
 * through wallHour() and resolveLocal(); the layout functions then measure elapsed minutes from
 * the window's start and scale them by kPxPerMinute. Since blocks, slots and the now line share
 * that measure, they stay aligned across a clock change. The last two functions name reminders. No
 * state is kept between calls.
 */
#include "epg_timeline.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace epg_timeline {

namespace {

constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kMinuteMs = 60'000;

QDateTime later(const QDateTime& a, const QDateTime& b) { return a < b ? b : a; }
QDateTime earlier(const QDateTime& a, const QDateTime& b) { return a < b ? a : b; }

// Hours outside 0 to 23 roll over into the day before or after.
QDateTime wallHour(QDate date, int hour, int minute, const QTimeZone& zone, bool latest)
{
    // At 03:20 the window's start is asked for as hour -3, which becomes 21:00 on the day before.
    while (hour < 0) {
        hour += 24;
        date = date.addDays(-1);
    }
    while (hour > 23) {
        hour -= 24;
        date = date.addDays(1);
    }
    return resolveLocal(date, QTime(hour, minute), zone, latest);
}

} // namespace

QDateTime resolveLocal(QDate date, QTime time, const QTimeZone& zone, bool latest)
{
    // The wall time read as if it were UTC; subtracting a zone offset from it gives a real
    // instant.
    const qint64 naive = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // Clock changes are months apart, so the offsets a day either side are the ones in play.
    const auto offsetAt = [&zone](qint64 ms) {
        return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * 1000;
    };
    const qint64 before = offsetAt(naive - kDayMs);
    const qint64 after = offsetAt(naive + kDayMs);
    QList<qint64> hits;
    for (const qint64 offset : {before, after}) {
        // A candidate counts only if the zone really has that offset at that instant. When clocks
        // go back from UTC+2 to UTC+1 at 03:00, 02:30 yields 00:30 and 01:30 UTC and both hold. In
        // a skipped hour neither holds. On ordinary days both offsets give the same instant, which
        // is kept once.
        const qint64 instant = naive - offset;
        if (offsetAt(instant) == offset && !hits.contains(instant))
            hits << instant;
    }
    qint64 instant = naive - before; // skipped: the old offset carries it past the jump
    if (!hits.isEmpty())
        instant = latest ? *std::max_element(hits.begin(), hits.end()) : *std::min_element(hits.begin(), hits.end());
    return QDateTime::fromMSecsSinceEpoch(instant, zone);
}

Window window(const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = now.toTimeZone(zone);
    const int hour = local.time().hour();
    // At 20:15 this gives 14:00 to 02:30 on the next day.
    return {wallHour(local.date(), hour - 6, 0, zone, false), wallHour(local.date(), hour + 6, 30, zone, true)};
}

qint64 wholeMinutes(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / kMinuteMs; }

int totalWidth(const Window& w) { return int(wholeMinutes(w.start, w.end) * kPxPerMinute); }

QList<QDateTime> timeSlots(const Window& w)
{
    QList<QDateTime> out;
    // Steps in elapsed time, so a repeated hour gets its labels twice. A window of 750 minutes has
    // 25 slots.
    for (QDateTime t = w.start; t < w.end; t = t.addMSecs(kSlotMinutes * kMinuteMs))
        out << t;
    return out;
}

QString slotLabel(const QDateTime& slot) { return slot.toString(QStringLiteral("HH:mm")); }

// Strict on both sides: a programme that ends exactly at the window's start is left out.
bool overlaps(const Window& w, const EpgProgram& p) { return p.end > w.start && p.start < w.end; }

int programLeft(const Window& w, const EpgProgram& p)
{
    return int(std::max<qint64>(0, wholeMinutes(w.start, p.start) * kPxPerMinute));
}

int programWidth(const Window& w, const EpgProgram& p)
{
    // With a window from 14:00, a programme from 13:30 to 14:45 keeps 45 minutes and is 180 pixels
    // wide at left 0. The minimum below also catches a zero or negative length.
    const qint64 minutes = wholeMinutes(later(p.start, w.start), earlier(p.end, w.end));
    return int(std::max<qint64>(kMinBlockWidth, minutes * kPxPerMinute));
}

int nowOffset(const Window& w, const QDateTime& now) { return int(wholeMinutes(w.start, now) * kPxPerMinute); }

int channelColumnWidth(int windowWidth) { return windowWidth > 800 ? 200 : 120; }

int scrollTarget(int nowPx, int screenWidth, int columnWidth)
{
    // With the now line at 1500, a screen of 1280 and a column of 200, half the visible grid is
    // 540 and the result is 960. Near the left edge it stops at 0.
    return std::max(0, nowPx - (screenWidth - columnWidth) / 2);
}

QString reminderKey(qint64 streamId, const EpgProgram& p)
{
    return QString::number(streamId) + QLatin1Char('_') + QString::number(p.start.toMSecsSinceEpoch());
}

int reminderId(const EpgProgram& p, const QString& key)
{
    const QString& text = p.id.isEmpty() ? key : p.id;
    // Widened to 64 bits before abs(), because the lowest 32-bit int has no positive counterpart.
    // The explicit seed 0 leaves out the per-process random hash seed.
    return int(std::abs(qint64(int(qHash(text, 0)))) % 100000);
}

} // namespace epg_timeline
