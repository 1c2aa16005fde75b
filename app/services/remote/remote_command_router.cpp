#include "remote_command_router.h"

#include "remote_host.h"
#include "services/ui/navigator.h"

namespace {
struct RouterState {
    QPointer<Navigator> navigator;
    RemoteCommandRouter::PlaylistSink onPlaylist;
};

RouterState& state()
{
    static auto* s = new RouterState;
    return *s;
}
} // namespace

void RemoteCommandRouter::install(Navigator* navigatorKey)
{
    state().navigator = navigatorKey;
    RemoteHost::onCommand() = [](RemoteMessage m) { return handle(std::move(m)); };
}

Navigator* RemoteCommandRouter::navigatorKey() { return state().navigator; }

QCoro::Task<void> RemoteCommandRouter::handle(RemoteMessage) { co_return; }

RemoteCommandRouter::PlaylistSink& RemoteCommandRouter::onPlaylist() { return state().onPlaylist; }
