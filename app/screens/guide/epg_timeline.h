// The guide's time window and the placement of programmes in it, as pure functions of time.
#pragma once

#include "models/epg_program.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>

namespace epg_timeline {

constexpr int kPxPerMinute = 4;
constexpr int kSlotMinutes = 30;
constexpr int kSlotWidth = kSlotMinutes * kPxPerMinute;
constexpr int kRowHeight = 56;
constexpr int kMinBlockWidth = 2;

struct Window {
    QDateTime start;
    QDateTime end;
};

// A local wall time on `zone`. One that a clock change skips moves forward by the size of the
// jump (02:30 becomes 03:30); one that happens twice is its first occurrence, or its last when
// `latest`, so a window over the change keeps the repeated hour.
QDateTime resolveLocal(QDate date, QTime time, const QTimeZone& zone, bool latest);

// From the hour of `now` minus 6 at :00 to the hour plus 6 at :30, on the wall clock of `zone`.
// Lengths are elapsed time: 750 minutes, 690 or 810 across a daylight-saving change.
Window window(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

// Whole minutes elapsed from `from` to `to`, truncated towards zero.
qint64 wholeMinutes(const QDateTime& from, const QDateTime& to);

int totalWidth(const Window& w);
// The slot starts, 30 minutes apart, from the window's start while before its end.
QList<QDateTime> timeSlots(const Window& w);
QString slotLabel(const QDateTime& slot); // "HH:mm", 24-hour clock, in the slot's own zone

// Whether the programme shows in the window at all: it ends after the start, starts before the end.
bool overlaps(const Window& w, const EpgProgram& p);
// The block spans the part of the programme inside the window: one that began earlier starts at
// the left edge and keeps only what is left of it, one that runs past the end stops there.
int programLeft(const Window& w, const EpgProgram& p);
int programWidth(const Window& w, const EpgProgram& p); // at least 2; drawn one pixel narrower

int nowOffset(const Window& w, const QDateTime& now);
// The TV layout (window wider than 800) has a wider channel column.
int channelColumnWidth(int windowWidth);
// The horizontal offset that puts `now` in the middle of the visible part of the grid.
int scrollTarget(int nowPx, int screenWidth, int columnWidth);

// "<stream id>_<start in ms since the epoch>"
QString reminderKey(qint64 streamId, const EpgProgram& p);
// 0 to 99,999: from the programme's id, or from its key when it has none.
int reminderId(const EpgProgram& p, const QString& key);

} // namespace epg_timeline
