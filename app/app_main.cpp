/*
 * Brings the app up in a window the shell has already made, and winds it down before exit. start()
 * sets up crash handling and the log first, then loads the root QML with the app state as a
 * property, and starts that state only if loading worked. prepareToQuit() does its work in a
 * detached coroutine and reports through its callback.
 */
#include "app_main.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/heap_trim.h"
#include "base/log_tags.h"
#include "base/quit_work.h"
#include "iptv_app.h"
#include "platform/crash_guard.h"
#include "screens/player/player_screen.h"
#include "services/ui/pip_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_dump.h"
#include "services/ui/window_service.h"
#include "widgets/image_cache.h"

#include "platform/app_events.h"
#include "platform/memory_pressure.h"

#include <QQmlEngine>
#include <QQuickView>

bool app_main::start(QQmlEngine* engine, QQuickView* window, quendal::embedding::ChannelRegistry* channels,
                     QString* error)
{
    // Every error nothing else catches ends in the log as a crash; the toolkit is already up
    // (the shell made it), so the image cache, the log and the toolkit's error hook follow.
    crash_guard::installTerminateHandler();
    heap_trim::fixTrimThreshold();
    ImageCache::setCapBytes(ImageCache::kDefaultCapBytes);
    async::detached(AppLog::init());
    crash_guard::installToolkitHook();
    MemoryPressure::start([] { AppEvents::instance()->raiseMemoryPressure(); });

    WindowService::attach(channels->channel(WindowService::kChannel));

    auto* app = new IPTVAppState(window); // lives as long as the window
    engine->addImportPath(QStringLiteral("qrc:/"));
    window->setColor(QColor(0x06, 0x06, 0x13));
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Must come before setSource(): initial properties are handed over when the root object is
    // created.
    window->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app)}});
    window->setSource(QUrl(screen_url::kMainWindow));
    if (window->status() == QQuickView::Error) {
        QStringList msgs;
        for (const auto& e : window->errors())
            msgs << e.toString();
        if (error)
            *error = msgs.join(QLatin1Char('\n'));
        return false;
    }
    app->start();
    UiDump::startIfWanted(window);
    return true;
}

void app_main::prepareToQuit(std::function<void()> done)
{
    // `done` is a parameter, not a capture: parameters move into the coroutine frame, while
    // captures would die with this temporary lambda while the coroutine is still suspended.
    async::detached([](std::function<void()> done) -> QCoro::Task<void> {
        co_await PlayerScreenState::closeOpenPlayersForQuit();
        if (PipService::active())
            PipService::close();
        // Comes after the closing steps, since those start the writes waited for here.
        co_await async::quit_work::drained();
        AppLog::d(log_tag::kApp, QStringLiteral("quit"));
        done();
    }(std::move(done)));
}
