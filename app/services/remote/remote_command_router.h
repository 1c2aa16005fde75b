// Turns phone commands into what a remote control does on the big screen: focus moves, activation,
// back, home, search text and playlists sent across.
#pragma once

#include "remote_message.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class Navigator;

class RemoteCommandRouter {
public:
    // (url trimmed, user name trimmed or absent, password as sent or absent)
    using PlaylistSink = std::function<QCoro::Task<void>(QString, std::optional<QString>, std::optional<QString>)>;
    using TextSink = std::function<void(QString)>;

    // Keeps the root navigator and makes handle() the remote host's command handler.
    static void install(Navigator* navigatorKey);
    static Navigator* navigatorKey();
    static QCoro::Task<void> handle(RemoteMessage message);
    static PlaylistSink& onPlaylist();   // set by the app root
    static TextSink& onSearchText();     // set by the search screen while it is open
};
