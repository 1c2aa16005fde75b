// What a pasted playlist text is: an Xtream link, an M3U link, M3U text, or none of these.
#pragma once

enum class PlaylistType { xtreamUrl, m3uUrl, m3uContent, unknown };
