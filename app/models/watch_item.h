// One entry of a profile's watch history: what was played, how far, and when.
#pragma once

#include "json_fields.h"
#include "read_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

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

    // A member of the wrong type fails the read; null members read as absent.
    static ReadResult<WatchItem> fromJson(const JsonFields::Json& json);
    JsonFields::Json toJson() const; // absent type and icon are written as null
};
