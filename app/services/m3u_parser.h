// Reading M3U playlists, and turning a link with "username" and "password" into an account.
#pragma once

#include "models/xtream_config.h"

#include <QString>

#include <optional>

// Until M3U reading lands, no link is read as an account. parse and detectType, with their
// M3uChannel and PlaylistType, come with it.
class M3uParser {
public:
    static std::optional<XtreamConfig> parseXtreamUrl(const QString& url);
};
