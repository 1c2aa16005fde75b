// One favourite of a profile: a channel, movie or series, identified by its id and type together.
#pragma once

#include "json_fields.h"
#include "read_result.h"

#include <QString>

#include <optional>

struct FavoriteItem {
    qint64 id = 0;
    QString name;
    std::optional<QString> icon;
    QString type; // "live", "movie" or "series"
    QString url;
    QString categoryId;

    bool sameAs(qint64 otherId, const QString& otherType) const { return id == otherId && type == otherType; }

    // A member of the wrong type fails the read; null members read as absent.
    static ReadResult<FavoriteItem> fromJson(const JsonFields::Json& json);
    JsonFields::Json toJson() const; // an absent icon is written as null
};
