// Every tag the log's lines carry ("[tag] message"), one constant each.
#pragma once

#include <QLatin1String>

namespace log_tag {

// The entries stand in alphabetical order of their text. Each is inline, so all sources that
// include the header share one object, and a QLatin1String only points at its literal, so passing
// a tag by value copies no text.
inline constexpr QLatin1String kAggregate{"aggregate"};
inline constexpr QLatin1String kApp{"app"};
inline constexpr QLatin1String kBackup{"backup"};
inline constexpr QLatin1String kCast{"cast"};
inline constexpr QLatin1String kDb{"db"};
inline constexpr QLatin1String kDlna{"dlna"};
inline constexpr QLatin1String kDownload{"download"};
inline constexpr QLatin1String kEpg{"epg"};
inline constexpr QLatin1String kHistory{"history"};
inline constexpr QLatin1String kHome{"home"};
inline constexpr QLatin1String kKeyring{"keyring"};
inline constexpr QLatin1String kLive{"live"};
inline constexpr QLatin1String kLocale{"locale"};
inline constexpr QLatin1String kMatch{"match"};
inline constexpr QLatin1String kMem{"mem"};
inline constexpr QLatin1String kNav{"nav"};
inline constexpr QLatin1String kPlayer{"player"};
// Differs from the next tag by its last letter alone, so a search of the log needs the closing
// bracket: "[playlist]" does not match "[playlists]".
inline constexpr QLatin1String kPlaylist{"playlist"};
inline constexpr QLatin1String kPlaylists{"playlists"};
// Preferences writes its load and write failures under this tag.
inline constexpr QLatin1String kPrefs{"prefs"};
inline constexpr QLatin1String kProbe{"probe"};
inline constexpr QLatin1String kProvider{"provider"};
inline constexpr QLatin1String kQml{"qml"};
inline constexpr QLatin1String kQt{"qt"};
inline constexpr QLatin1String kRelay{"relay"};
inline constexpr QLatin1String kRemote{"remote"};
inline constexpr QLatin1String kRuntime{"runtime"};
inline constexpr QLatin1String kSync{"sync"};
inline constexpr QLatin1String kUiDump{"ui-dump"};
inline constexpr QLatin1String kUncaught{"uncaught"};

} // namespace log_tag
