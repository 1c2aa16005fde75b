// One favourite of a profile: a channel, movie or series, identified by its id and type together.
#pragma once

#include <QString>

#include <optional>
#include <string>

struct FavoriteItem {
    qint64 id = 0;
    QString name;
    std::optional<QString> icon;
    QString type; // "live", "movie" or "series"
    QString url;
    QString categoryId;

    bool sameAs(qint64 otherId, const QString& otherType) const { return id == otherId && type == otherType; }

    // Throws on bad JSON or a member of the wrong type; null members read as absent.
    static FavoriteItem fromJson(const std::string& text);
    std::string toJson() const;
};
