// Each profile's watch history: the titles played with their last position, newest first.
#pragma once

#include "models/watch_item.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Every operation reads the store afresh and works on the active profile's list. A stored entry
// that cannot be read makes the operation throw, and nothing is written.
class WatchHistory {
public:
    static constexpr int kMaxEntries = 50;

    static QCoro::Task<QList<WatchItem>> getHistory();
    static QCoro::Task<> addOrUpdate(QString title, QString url, std::optional<QString> type,
                                     std::optional<QString> icon, qint64 positionMs, qint64 durationMs,
                                     qint64 seriesId = 0);
    static QCoro::Task<> markCompleted(QString url);
    static QCoro::Task<> remove(QString url);
    // Changes only the icon of the entry of `url`, keeping its place, time and position; false
    // (nothing written) when the active profile's list holds no such entry.
    static QCoro::Task<bool> setIcon(QString url, QString icon);
    static QCoro::Task<QSet<QString>> watchedUrls();

    static QString storageKey(); // the active profile's key
};
