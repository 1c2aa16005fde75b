#include "remote_host.h"

QCoro::Task<bool> RemoteHost::start() { co_return false; }

RemoteHost::CommandHandler& RemoteHost::onCommand()
{
    static auto* handler = new CommandHandler;
    return *handler;
}

RemoteHost::StateSink& RemoteHost::stateSink()
{
    static auto* sink = new StateSink;
    return *sink;
}

void RemoteHost::pushState(const QVariantMap& state)
{
    if (stateSink())
        stateSink()(state);
}
