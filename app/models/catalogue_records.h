// The provider's catalogue as values: categories, live channels, movies, series and episodes.
#pragma once

#include "read_result.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Every record is built once (by its reader or field by field, in declared order) and then
// shared as a value; a changed copy is a new record. The readers take one object of the player
// API: an absent key or null takes the default, a wrong JSON type fails the read, and the other
// forms panels send for a field are read as ProviderFields says (an id as digits in a string, a
// list as "" or as its one text).

// A country tag split off a provider name: "|FR| ★ TF1" is ("FR", "TF1").
struct NameTag {
    QString country;
    QString name;
};

struct Category {
    QString id;
    QString rawName;
    qint64 parentId = 0;
    QString country;
    QString name;

    bool operator==(const Category&) const = default;

    static ReadResult<Category> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    // Only vertical bars delimit a category's tag.
    static NameTag parseCategoryName(const QString& rawName);
};

struct LiveStream {
    qint64 streamId = 0;
    QString rawName;
    QString streamIcon;
    QString epgChannelId;
    QString categoryId;
    bool isAdult = false;
    bool tvArchive = false;
    qint64 tvArchiveDuration = 0; // days
    QString country;
    QString name;

    bool operator==(const LiveStream&) const = default;

    // Records read back from the database carry no split name.
    QString displayName() const { return name.isEmpty() ? rawName : name; }

    static ReadResult<LiveStream> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    // "|" or "[" open the tag, "|" or "]" close it.
    static NameTag parseStreamName(const QString& rawName);
};

struct VodStream {
    qint64 streamId = 0;
    QString name;
    QString streamIcon;
    QString rating;
    QString categoryId;
    QString containerExtension = QStringLiteral("mp4");
    std::optional<QString> tmdbId;
    std::optional<QString> trailer;
    bool isAdult = false;
    bool multiAudio = false;
    bool hasSubtitles = false;

    bool operator==(const VodStream&) const = default;

    static ReadResult<VodStream> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    // The flags a movie's name implies ("MULTI", "DUAL", "TRUEFRENCH"; "VOST", "SUB", "MSUB"),
    // both in one pass over the name.
    struct NameMarks {
        bool multiAudio = false;
        bool subtitles = false;
    };
    static NameMarks nameMarks(const QString& name);
};

struct SeriesInfo {
    qint64 seriesId = 0;
    QString name;
    QString cover;
    QString plot;
    QString cast;
    QString director;
    QString genre;
    QString releaseDate;
    QString rating;
    QString categoryId;
    QStringList backdropPaths;
    std::optional<QString> tmdbId;
    std::optional<QString> youtubeTrailer;

    bool operator==(const SeriesInfo&) const = default;

    static ReadResult<SeriesInfo> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

struct Episode {
    QString id;
    qint64 episodeNum = 0;
    QString title;
    QString containerExtension = QStringLiteral("mp4");
    QString plot;
    QString duration;

    bool operator==(const Episode&) const = default;

    static ReadResult<Episode> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};
