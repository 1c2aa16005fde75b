// Every screen, sheet and dialog the code opens, by its path in the QML module. QML reads them
// through the singleton ScreenUrls (screen_url_table.h).
#pragma once

#include <QLatin1String>

namespace screen_url {

// Names QML files by their qrc:/ path as compile-time constants, so that C++ callers and the
// ScreenUrls singleton share one spelling. A caller wraps a constant in a QUrl, as UiHost::ask
// does with kMessageDialog, and hands it on to be opened. The compiler does not check that a file
// exists under a path: when a QML file is moved or renamed its constant must change with it, or
// opening it fails at run time.
inline constexpr QLatin1String kMainWindow{"qrc:/Quendal/Main.qml"};
// UiHost::ask opens this one with the properties title, text, buttons and danger, and reads the
// result as a button index. The QML file has to keep those four names and finish with a number.
inline constexpr QLatin1String kMessageDialog{"qrc:/Quendal/widgets/MessageDialog.qml"};
// Not interchangeable with kSettingsPinDialog and kSettingsPinPrompt, which name two other files
// in the settings folder.
inline constexpr QLatin1String kPinDialog{"qrc:/Quendal/widgets/PinDialog.qml"};
inline constexpr QLatin1String kActorSheet{"qrc:/Quendal/screens/detail/ActorSheet.qml"};
inline constexpr QLatin1String kActorSpinner{"qrc:/Quendal/screens/detail/ActorSpinner.qml"};
inline constexpr QLatin1String kAdvisorySheet{"qrc:/Quendal/screens/detail/AdvisorySheet.qml"};
inline constexpr QLatin1String kDetailScreen{"qrc:/Quendal/screens/detail/DetailScreen.qml"};
inline constexpr QLatin1String kDiagnosticsScreen{"qrc:/Quendal/screens/diagnostics/DiagnosticsScreen.qml"};
inline constexpr QLatin1String kDownloadsScreen{"qrc:/Quendal/screens/downloads/DownloadsScreen.qml"};
inline constexpr QLatin1String kEpgProgramDialog{"qrc:/Quendal/screens/guide/EpgProgramDialog.qml"};
// The guide's files lie in the folder guide while the constants say Epg, so a search by folder
// name misses them here.
inline constexpr QLatin1String kEpgScreen{"qrc:/Quendal/screens/guide/EpgScreen.qml"};
inline constexpr QLatin1String kAddProfileDialog{"qrc:/Quendal/screens/home/AddProfileDialog.qml"};
// HomePage and HomeScreen are two separate files in the same folder, and ScreenUrlTable offers
// both to QML. Swapping the constants compiles without a warning.
inline constexpr QLatin1String kHomePage{"qrc:/Quendal/screens/home/HomePage.qml"};
inline constexpr QLatin1String kHomeScreen{"qrc:/Quendal/screens/home/HomeScreen.qml"};
inline constexpr QLatin1String kProfilePicker{"qrc:/Quendal/screens/home/ProfilePicker.qml"};
inline constexpr QLatin1String kWatchMenuSheet{"qrc:/Quendal/screens/home/WatchMenuSheet.qml"};
inline constexpr QLatin1String kLiveScreen{"qrc:/Quendal/screens/live/LiveScreen.qml"};
inline constexpr QLatin1String kDisclaimerDialog{"qrc:/Quendal/screens/login/DisclaimerDialog.qml"};
// Offered to QML by ScreenUrlTable, unlike kSettingsFilePicker, which only code that includes this
// header can name.
inline constexpr QLatin1String kLoginFilePicker{"qrc:/Quendal/screens/login/LoginFilePicker.qml"};
inline constexpr QLatin1String kLoginScreen{"qrc:/Quendal/screens/login/LoginScreen.qml"};
inline constexpr QLatin1String kMovieDetailDialog{"qrc:/Quendal/screens/movies/MovieDetailDialog.qml"};
// Lies in the folder movies although its name says Vod; ScreenUrlTable passes it on as vodScreen.
inline constexpr QLatin1String kVodScreen{"qrc:/Quendal/screens/movies/VodScreen.qml"};
inline constexpr QLatin1String kWarningDetailDialog{"qrc:/Quendal/screens/movies/WarningDetailDialog.qml"};
inline constexpr QLatin1String kCastPickerSheet{"qrc:/Quendal/screens/player/CastPickerSheet.qml"};
inline constexpr QLatin1String kMiniPlayer{"qrc:/Quendal/screens/player/MiniPlayer.qml"};
inline constexpr QLatin1String kPlayerEpisodeSheet{"qrc:/Quendal/screens/player/PlayerEpisodeSheet.qml"};
inline constexpr QLatin1String kPlayerOptionDialog{"qrc:/Quendal/screens/player/PlayerOptionDialog.qml"};
inline constexpr QLatin1String kPlayerScreen{"qrc:/Quendal/screens/player/PlayerScreen.qml"};
inline constexpr QLatin1String kPlayerTracksSheet{"qrc:/Quendal/screens/player/PlayerTracksSheet.qml"};
inline constexpr QLatin1String kRemoteControlScreen{"qrc:/Quendal/screens/remote/RemoteControlScreen.qml"};
inline constexpr QLatin1String kRemotePairScreen{"qrc:/Quendal/screens/remote/RemotePairScreen.qml"};
inline constexpr QLatin1String kScannerPage{"qrc:/Quendal/screens/remote/ScannerPage.qml"};
inline constexpr QLatin1String kSearchScreen{"qrc:/Quendal/screens/search/SearchScreen.qml"};
inline constexpr QLatin1String kSeriesDetailScreen{"qrc:/Quendal/screens/series/SeriesDetailScreen.qml"};
inline constexpr QLatin1String kSeriesScreen{"qrc:/Quendal/screens/series/SeriesScreen.qml"};
inline constexpr QLatin1String kSettingsCheckDialog{"qrc:/Quendal/screens/settings/SettingsCheckDialog.qml"};
inline constexpr QLatin1String kSettingsChoiceDialog{"qrc:/Quendal/screens/settings/SettingsChoiceDialog.qml"};
inline constexpr QLatin1String kSettingsFilePicker{"qrc:/Quendal/screens/settings/SettingsFilePicker.qml"};
inline constexpr QLatin1String kSettingsLockedDialog{"qrc:/Quendal/screens/settings/SettingsLockedDialog.qml"};
inline constexpr QLatin1String kSettingsLogDialog{"qrc:/Quendal/screens/settings/SettingsLogDialog.qml"};
inline constexpr QLatin1String kSettingsPinDialog{"qrc:/Quendal/screens/settings/SettingsPinDialog.qml"};
inline constexpr QLatin1String kSettingsPinPrompt{"qrc:/Quendal/screens/settings/SettingsPinPrompt.qml"};
// The one settings path that ScreenUrlTable offers to QML; the dialogs, the prompt and the picker
// beside it are constants for C++ alone.
inline constexpr QLatin1String kSettingsScreen{"qrc:/Quendal/screens/settings/SettingsScreen.qml"};
inline constexpr QLatin1String kSettingsShareDialog{"qrc:/Quendal/screens/settings/SettingsShareDialog.qml"};
inline constexpr QLatin1String kSettingsTextDialog{"qrc:/Quendal/screens/settings/SettingsTextDialog.qml"};

} // namespace screen_url
