/*
 * Reports false on start, drops pushed states and keeps one shared command handler.
 */
#include "remote_host.h"

QCoro::Task<bool> RemoteHost::start() { co_return false; }

RemoteHost::CommandHandler& RemoteHost::onCommand()
{
    static auto* handler = new CommandHandler;
    return *handler;
}

void RemoteHost::pushState(const QVariantMap&) {}
