// The version marks a provider puts in a title: language, subtitles, multi-audio and picture quality.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct StreamVersionTags {
    std::optional<QString> language; // "FR", or a pair such as "AR/EN"
    bool hasSubs = false;            // a subtitle mark or a VOST mark
    bool multi = false;              // the word MULTI
    bool vost = false;               // a VOST mark

    // The movie dialog's labels: the language, then "SUB", then "MULTI".
    QStringList chips() const;

    bool operator==(const StreamVersionTags&) const = default;
};

namespace xtream {

StreamVersionTags parseVersionTags(const QString& title);

// "4K", "FHD", "HD" or "SD"; nothing when the title names no quality.
std::optional<QString> parseQualityTag(const QString& title);

} // namespace xtream
