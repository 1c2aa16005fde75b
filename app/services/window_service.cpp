/*
 * Forwards window requests over a method channel and remembers the last fullscreen answer.
 * attach() supplies the channel. Failed calls and answers of an unexpected type become plain
 * fallback values, not errors.
 */
#include "window_service.h"

#include "async/channel_call.h"

namespace {
struct State {
    // Not owned: whoever attaches the channel must keep it alive while calls are made.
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
    // A failed call leaves the remembered state as it was and reports that.
    if (!r.ok())
        co_return state().fullscreen;
    // A null answer counts as false and is remembered.
    state().fullscreen = r.value.typeId() == QMetaType::Bool && r.value.toBool();
    co_return state().fullscreen;
}

QCoro::Task<QString> WindowService::fullscreenOnExternal()
{
    const auto r = co_await async::call(state().channel, QStringLiteral("fullscreenOnExternal"));
    if (!r.ok() || r.value.typeId() != QMetaType::QString)
        co_return QStringLiteral("none");
    co_return r.value.toString();
}

QCoro::Task<bool> WindowService::systemOutputToBuiltin()
{
    const auto r = co_await async::call(state().channel, QStringLiteral("systemOutputToBuiltin"));
    co_return r.ok() && r.value.typeId() == QMetaType::Bool && r.value.toBool();
}

bool WindowService::fullscreen() { return state().fullscreen; }

void WindowService::attach(quendal::embedding::MethodChannel* channel) { state().channel = channel; }

// Also drops the channel, so attach() has to be called again afterwards.
void WindowService::resetForTests() { state() = State{}; }
