/*
 * Sends window requests over the shell's method channel and remembers the last known full-screen
 * state. Each request awaits the answer and checks both success and type before using it, so an
 * unexpected answer turns into false or "none". The channel is only borrowed: it comes in through
 * attach() and must outlive the calls.
 */
#include "window_service.h"

#include "base/channel_call.h"

namespace {
struct State {
    quendal::embedding::MethodChannel* channel = nullptr;
    bool fullscreen = false;
};
State& state()
{
    static auto* s = new State;
    return *s;
}
} // namespace

QCoro::Task<bool> WindowService::toggleFullscreen()
{
    const auto r = co_await async::call(state().channel, QStringLiteral("toggleFullscreen"));
    // A failed call leaves the remembered state alone and returns it, unlike a successful answer
    // that is not a bool.
    if (!r.ok())
        co_return state().fullscreen;
    // A null answer counts as false and is remembered.
    state().fullscreen = r.value.typeId() == QMetaType::Bool && r.value.toBool();
    co_return state().fullscreen;
}

QCoro::Task<QString> WindowService::fullscreenOnExternal()
{
    const auto r = co_await async::call(state().channel, QStringLiteral("fullscreenOnExternal"));
    const QString answer = r.ok() && r.value.typeId() == QMetaType::QString ? r.value.toString() : QString();
    // The shell leaves full screen to move the window.
    if (answer == QLatin1String("moved"))
        state().fullscreen = false;
    // "mirrored" is passed on without touching the full-screen flag; only "moved" clears it.
    if (answer == QLatin1String("moved") || answer == QLatin1String("mirrored"))
        co_return answer;
    co_return QStringLiteral("none"); // a failure, or an answer the player would not understand
}

QCoro::Task<bool> WindowService::systemOutputToBuiltin()
{
    const auto r = co_await async::call(state().channel, QStringLiteral("systemOutputToBuiltin"));
    co_return r.ok() && r.value.typeId() == QMetaType::Bool&& r.value.toBool();
}

bool WindowService::fullscreen() { return state().fullscreen; }

void WindowService::attach(quendal::embedding::MethodChannel* channel) { state().channel = channel; }

void WindowService::resetForTests() { state() = State{}; }
