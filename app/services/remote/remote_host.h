// The phone-remote host on the big screen: its server, and the handler its phone commands go to.
#pragma once

#include "remote_message.h"

#include <QCoroTask>
#include <QVariantMap>

#include <functional>

// Until the phone remote lands, the host does not listen and pushes nothing.
class RemoteHost {
public:
    using CommandHandler = std::function<QCoro::Task<void>(RemoteMessage)>;

    static QCoro::Task<bool> start(); // true when listening
    // Each decoded command runs as a task of its own in this handler: the command router's,
    // or the player's while a player is open.
    static CommandHandler& onCommand();
    static void pushState(const QVariantMap& state); // to every authenticated phone
    // Sees every state pushed, besides the phones (tests, until the phone sessions land).
    using StateSink = std::function<void(const QVariantMap&)>;
    static StateSink& stateSink();
};
