/*
 * Answers the app's method calls about its window: handle() matches the name, does the work and
 * sends one reply. The full-screen state is read from the window at each call and not kept here,
 * so changes made by the desktop are seen too. Screens, connectors and audio are reached through
 * platform_. The audio reply may come after handle() has returned; the others are sent before it
 * does.
 */
#include "window_channel.h"

#include "platform/pulse_audio_output.h"

#include <QDebug>

using quendal::embedding::MethodReply;
using quendal::embedding::MethodResult;

namespace {

void setFullscreen(QWindow* window, bool on)
{
    const Qt::WindowStates states = window->windowStates();
    // Changes only the full-screen bit, so a maximized window keeps that state for when full
    // screen ends.
    window->setWindowStates(on ? states | Qt::WindowFullScreen : states & ~Qt::WindowFullScreen);
}

// Only a map whose "value" is a real Bool asks for full screen; anything else asks to leave it.
bool requestedState(const QVariant& args)
{
    if (args.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant v = args.toMap().value(QStringLiteral("value"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

} // namespace

WindowChannel::Platform WindowChannel::linuxPlatform()
{
    auto screens = std::make_shared<QtScreens>();
    // The displays hold a plain pointer to the screens, so the shared pointer beside them has to
    // live at least as long.
    return {screens, std::make_shared<SysfsDisplays>(screens.get()), std::make_shared<PulseAudioOutput>()};
}

void WindowChannel::install(quendal::embedding::MethodChannel* channel, QWindow* window, Platform platform)
{
    // The lambda owns the handler, which therefore lives as long as the channel keeps that lambda.
    auto handler = std::make_shared<WindowChannel>(window, std::move(platform));
    channel->setHandler([handler](const QString& method, const QVariant& args, MethodReply reply) {
        handler->handle(method, args, reply);
    });
}

WindowChannel::WindowChannel(QWindow* window, Platform platform) : window_(window), platform_(std::move(platform)) {}

void WindowChannel::handle(const QString& method, const QVariant& args, const MethodReply& reply)
{
    QWindow* window = window_.data();
    // Without a window every method gets false, even an unknown one.
    if (!window)
        return reply(MethodResult::success(false));
    // The state at the time of the call: a transition still running is not awaited.
    const bool fullscreen = window->windowStates().testFlag(Qt::WindowFullScreen);

    if (method == QLatin1String("toggleFullscreen")) {
        setFullscreen(window, !fullscreen);
        // Answers the state that was asked for, not one read back, as the change may still be
        // under way.
        return reply(MethodResult::success(!fullscreen));
    }
    if (method == QLatin1String("setFullscreen")) {
        const bool wanted = requestedState(args);
        if (wanted != fullscreen)
            setFullscreen(window, wanted);
        return reply(MethodResult::success(wanted));
    }
    if (method == QLatin1String("isFullscreen"))
        return reply(MethodResult::success(fullscreen));
    if (method == QLatin1String("systemOutputToBuiltin")) {
        platform_.audio->makeDefault(sink_choice::builtin, [reply](bool ok) { reply(MethodResult::success(ok)); });
        return;
    }
    if (method == QLatin1String("hasExternalDisplay"))
        return reply(MethodResult::success(externalDisplayOnline()));
    if (method == QLatin1String("externalDisplayInfo"))
        return reply(MethodResult::success(externalDisplayInfo(window)));
    if (method == QLatin1String("fullscreenOnExternal"))
        return reply(MethodResult::success(fullscreenOnExternal(window, fullscreen)));
    reply(MethodResult::notImplemented());
}

bool WindowChannel::externalDisplayOnline() const
{
    // Asks the connectors and not the screens, so a display that mirrors another, and may have no
    // screen of its own, still counts.
    const QStringList online = platform_.displays->connected();
    return std::any_of(online.begin(), online.end(),
                       [](const QString& c) { return online_displays::kind(c) == online_displays::Kind::External; });
}

QVariant WindowChannel::externalDisplayInfo(QWindow* window) const
{
    const QList<ScreenInfo> screens = platform_.screens->list();
    int main = platform_.screens->windowScreen(window);
    // With the window's screen unknown, the primary one counts as its place; if that is unknown
    // too, the first screen in the list is chosen.
    if (main < 0)
        main = platform_.screens->primary();
    int chosen = -1;
    for (int i = 0; i < screens.size() && chosen < 0; ++i)
        if (main < 0 || i != main)
            chosen = i;
    if (chosen < 0)
        return QVariant();
    const ScreenInfo& s = screens.at(chosen);
    // Logical size times the ratio gives device pixels: 1920 wide at a ratio of 2 is 3840, which
    // counts as 4K.
    const int width = int(s.geometry.width() * s.devicePixelRatio);
    const int height = int(s.geometry.height() * s.devicePixelRatio);
    return QVariantMap{{QStringLiteral("name"), s.label()},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("is4k"), width >= 3840}};
}

// A screen on an external link first; screens whose link cannot be told are passed over. Failing
// that, with two screens or more, any screen the window is not on.
int WindowChannel::externalTarget(QWindow* window, const QList<ScreenInfo>& screens) const
{
    for (int i = 0; i < screens.size(); ++i)
        if (online_displays::kind(screens.at(i).name) == online_displays::Kind::External)
            return i;
    if (screens.size() < 2)
        return -1;
    const int current = platform_.screens->windowScreen(window);
    if (current < 0)
        return 0;
    // Only the first two screens matter here: a window on screen 0 goes to 1, and one on screen 2
    // goes to 0.
    return current == 0 ? 1 : 0;
}

QString WindowChannel::fullscreenOnExternal(QWindow* window, bool fullscreen)
{
    const QList<ScreenInfo> screens = platform_.screens->list();
    const int target = externalTarget(window, screens);
    // No screen to move to, yet an external connector may be on line: with "eDP-1" as the only
    // screen and "HDMI-A-1" connected, the answer is "mirrored".
    if (target < 0)
        return externalDisplayOnline() ? QStringLiteral("mirrored") : QStringLiteral("none");
    // Already there: the TV shows the video, and full screen stays as the user had it.
    if (platform_.screens->windowScreen(window) == target)
        return QStringLiteral("mirrored");

    // Full screen is left first because place() works by setting a geometry, which the window
    // manager controls while full screen lasts.
    if (fullscreen)
        setFullscreen(window, false);
    const QString name = screens.at(target).name;
    const bool placed = platform_.screens->place(window, target);
    // A true from place() means only that the move was asked for, so the window's screen is read
    // again. A moved window is left out of full screen, filling the available area.
    if (placed && platform_.screens->windowScreen(window) == target)
        return QStringLiteral("moved");
    // Refused: the window stays as the user had it.
    if (placed)
        qWarning("window: the window did not move to %s", qPrintable(name));
    else
        qInfo("window: the windowing system does not let programs place windows; not moved to %s", qPrintable(name));
    if (fullscreen)
        setFullscreen(window, true);
    return QStringLiteral("none");
}
