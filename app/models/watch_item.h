// One entry of a profile's watch history: what was played, how far, and when.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

struct WatchItem {
    QString title;
    QString url; // the entry's identity
    std::optional<QString> type;
    std::optional<QString> icon;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    qint64 seriesId = 0;
    bool completed = false;
    QDateTime watchedAt;

    WatchItem copyWith(bool completed) const;
    QString timeLeft() const;

    // Throws on bad JSON or a member of the wrong type; null members read as absent.
    static WatchItem fromJson(const std::string& text);
    std::string toJson() const;
};
