/*
 * Moves a running player into a small card on the window and later either hands it back or ends
 * it. enter() builds the card and records the engine, the video item and the callback; adopt()
 * then takes ownership of the engine from the caller. expand() removes the card and runs the
 * callback, while close() clears the state, writes history and ends playback in the background.
 * One PipState holds all of it, mostly through weak pointers, so engine and items may vanish in
 * between.
 */
#include "pip_service.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/quit_work.h"
#include "navigator.h"
#include "player/mpv_engine.h"
#include "player/mpv_video_item.h"
#include "services/ui/screen_urls.h"
#include "services/user/watch_history.h"
#include "ui_host.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

const QString kCard = screen_url::kMiniPlayer;
constexpr qint64 kHistoryFromMs = 10000;

struct PipState {
    QPointer<MpvEngine> player;
    // Null while someone else still owns the engine; player is then only a weak reference.
    std::unique_ptr<MpvEngine> owned; // once the handing screen has closed
    QPointer<MpvVideoItem> controller;
    QString title;
    PlayerItem item;
    bool live = false;
    bool active = false;
    QPointer<Navigator> navigator;
    PipService::ExpandFn onExpand;
    QPointer<QQuickItem> entry;
};

PipState& state()
{
    static auto* s = new PipState;
    return *s;
}

// Holding the engine in the coroutine keeps it alive until stop and dispose are done. With a null
// `owned` the engine is shut down but not deleted here.
QCoro::Task<void> endPlayback(std::unique_ptr<MpvEngine> owned, QPointer<MpvEngine> engine)
{
    if (!engine)
        co_return;
    try {
        co_await engine->stop();
    } catch (...) {
    }
    // Checked again because an engine owned elsewhere may be destroyed during the wait. A failed
    // stop still gets here, so dispose is tried regardless.
    if (engine) {
        co_await engine->dispose();
    }
    owned.reset();
}

QCoro::Task<void> writeHistory(PlayerItem item, qint64 positionMs, qint64 durationMs)
{
    try {
        co_await WatchHistory::addOrUpdate(item.title, item.url, QStringLiteral("media"), item.icon, positionMs,
                                           durationMs, item.seriesId);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("mini player history failed: ") + QString::fromUtf8(e.what()));
    }
}

void removeCard()
{
    auto& s = state();
    if (s.entry) {
        s.entry->setVisible(false);
        // Deletion waits for the event loop, so the card and the controller parented to it still
        // exist while expand() runs its callback.
        s.entry->deleteLater();
    }
    s.entry.clear();
    UiHost::setPageInsets(0, 0);
}

} // namespace

MpvEngine* PipService::player() { return state().player; }
MpvVideoItem* PipService::controller() { return state().controller; }
QString PipService::title() { return state().title; }
bool PipService::active() { return state().active; }
Navigator* PipService::navigator() { return state().navigator; }
QQuickItem* PipService::entry() { return state().entry; }
const PlayerItem& PipService::item() { return state().item; }

bool PipService::enter(QQuickItem* context, MpvVideoItem* controller, ExpandFn onExpand, MpvEngine* engine,
                       PlayerItem item, const QString& title, bool live)
{
    auto& s = state();
    if (s.active)
        return false;
    QQmlEngine* qml = context ? qmlEngine(context) : nullptr;
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!qml || !window || !engine)
        return false;
    QQmlComponent component(qml, QUrl(kCard));
    QObject* made = component.beginCreate(qml->rootContext());
    auto* card = qobject_cast<QQuickItem*>(made);
    if (!card) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("mini player failed: ") + component.errorString());
        delete made;
        return false;
    }
    QQmlEngine::setObjectOwnership(card, QQmlEngine::CppOwnership);
    card->setParentItem(window->contentItem());
    // The visual parent does not own the card; this QObject parent does, and it ties the card to
    // the window instead of the screen that handed over.
    card->setParent(window->contentItem());
    if (controller) {
        // Reparented in the same window, the view keeps its scene-graph node and with it the
        // render context: the picture goes on without a reload.
        QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
        controller->setParent(card);
    }
    // Set between beginCreate() and completeCreate(), so the card has its engine and controller
    // before its completion handlers run.
    component.setInitialProperties(card, {{"controller", QVariant::fromValue(controller)},
                                          {"engine", QVariant::fromValue(static_cast<QObject*>(engine))},
                                          {"title", title}});
    component.completeCreate();

    s.player = engine;
    s.controller = controller;
    s.title = title;
    s.item = std::move(item);
    s.live = live;
    s.active = true;
    s.navigator = UiHost::navigator();
    s.onExpand = std::move(onExpand);
    s.entry = card;
    return true;
}

void PipService::adopt(std::unique_ptr<MpvEngine> engine)
{
    if (!engine)
        return;
    auto& s = state();
    if (s.active && s.player == engine.get()) {
        s.owned = std::move(engine);
        return;
    }
    // Taken before the move, after which engine.get() would be null. This path serves an engine
    // whose card is already closed or shows a different one.
    QPointer<MpvEngine> e(engine.get());
    async::detached(endPlayback(std::move(engine), e));
}

void PipService::expand()
{
    auto& s = state();
    if (!s.player || !s.controller)
        return;
    removeCard();
    // Cleared before the callback, since enter() refuses while active. The player, item and title
    // stay in the state for the callback to read.
    s.active = false;
    if (s.onExpand) {
        // Moved out first, so a callback that calls enter() again can store a new one without it
        // being cleared afterwards.
        auto reopen = std::move(s.onExpand);
        s.onExpand = nullptr;
        reopen();
    }
}

void PipService::close()
{
    auto& s = state();
    removeCard();
    QPointer<MpvEngine> engine = s.player;
    std::unique_ptr<MpvEngine> owned = std::move(s.owned);
    const PlayerItem item = s.item;
    const bool live = s.live;
    s.player.clear();
    s.controller.clear();
    s.title.clear();
    s.item = {};
    s.active = false;
    s.onExpand = nullptr;
    if (!engine)
        return;
    // Read before endPlayback() begins to stop the engine. A position of 9,999 ms leaves no
    // history entry, 10,000 ms does, and live playback is not recorded.
    const qint64 position = engine->positionMs(), duration = engine->durationMs();
    if (!live && position >= kHistoryFromMs)
        async::quit_work::track(writeHistory(item, position, duration));
    async::detached(endPlayback(std::move(owned), engine));
}
