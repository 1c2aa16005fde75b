// Reading a series' seasons as the catalogue service answers them: names in order, one season.
#pragma once

#include "xtream_service.h"

#include <QStringList>

namespace season_list {

inline QStringList names(const SeasonEpisodes& seasons)
{
    QStringList out;
    for (const auto& season : seasons)
        out << season.first;
    return out;
}

// The episodes of the season named `name`; none when there is no such season.
inline QList<Episode> episodes(const SeasonEpisodes& seasons, const std::optional<QString>& name)
{
    if (!name)
        return {};
    for (const auto& [label, list] : seasons)
        if (label == *name)
            return list;
    return {};
}

} // namespace season_list
