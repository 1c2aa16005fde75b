#include "remote_command_router.h"

#include "base/detached.h"
#include "remote_host.h"
#include "remote_log.h"
#include "remote_protocol.h"
#include "services/ui/focus_navigator.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

using namespace std::chrono_literals;

namespace {
struct RouterState {
    QPointer<Navigator> navigator;
    RemoteCommandRouter::PlaylistSink onPlaylist;
    RemoteCommandRouter::TextSink onSearchText;
};

RouterState& state()
{
    static auto* s = new RouterState;
    return *s;
}

QQuickItem* usableFocus(QQuickWindow* window)
{
    if (!window)
        return nullptr;
    QQuickItem* item = window->activeFocusItem();
    if (!item || item == window->contentItem() || item->isFocusScope() || !item->window())
        return nullptr;
    return item;
}

// Focus inside a composite element (a text field's editor) moves from the element itself.
QQuickItem* focusableOf(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->activeFocusOnTab())
            return p;
    }
    return item;
}

// The screen on top of the root navigator; null without one.
QQuickItem* topScreen()
{
    Navigator* nav = state().navigator;
    if (!nav || !nav->isAttached())
        return nullptr;
    QQuickItem* screen = nav->currentScreen();
    return screen && screen->window() ? screen : nullptr;
}

QQuickItem* settledFocus()
{
    QQuickItem* context = topScreen();
    return context ? usableFocus(context->window()) : nullptr;
}

// The element with the focus, or none after placing it on the first focusable one.
QQuickItem* focusedOrSeed()
{
    QQuickItem* context = topScreen();
    if (!context)
        return nullptr;
    if (QQuickItem* focused = usableFocus(context->window()))
        return focused;
    const QList<QQuickItem*> items = FocusNavigator::focusables(context->window(), context);
    if (!items.isEmpty())
        items.first()->forceActiveFocus(Qt::OtherFocusReason);
    return nullptr;
}

bool sendKey(QQuickItem* item, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    event.setAccepted(false);
    try {
        QCoreApplication::sendEvent(item, &event);
    } catch (const std::exception& e) {
        RemoteLog::line({}, QStringLiteral("OK: handler threw: ") +
                                RemoteLog::peerText(QString::fromUtf8(e.what()), RemoteLog::kErrorChars));
        return false;
    }
    return event.isAccepted();
}

bool pressEnterOn(QQuickItem* node)
{
    // A key is pressed and released, as on a keyboard: a Quick Controls button acts on the
    // release (a press alone leaves it held down), and takes Space, and Select where the
    // platform's theme says so, but never Enter.
    for (const int key : {int(Qt::Key_Enter), int(Qt::Key_Select), int(Qt::Key_Space)}) {
        for (QPointer<QQuickItem> p = node; p; p = p->parentItem()) {
            if (!sendKey(p, QEvent::KeyPress, key))
                continue;
            if (p)
                sendKey(p, QEvent::KeyRelease, key);
            return true;
        }
    }
    return false;
}

void activateNode(QQuickItem* node)
{
    for (QQuickItem* p = node; p; p = p->parentItem()) {
        if (p->metaObject()->indexOfMethod("activate()") >= 0) {
            if (p->isEnabled() && p->window()) {
                QMetaObject::invokeMethod(p, "activate");
                return;
            }
            break;
        }
    }
    if (pressEnterOn(node))
        return;
    RemoteLog::line({}, QString::fromLatin1(node->metaObject()->className()) +
                            QStringLiteral(" ignored both the activate action and a synthetic Enter/Select"));
}

void move(FocusNavigator::Direction direction)
{
    if (QQuickItem* node = focusedOrSeed())
        FocusNavigator::moveFrom(focusableOf(node), direction);
}

void activate()
{
    if (QQuickItem* node = focusedOrSeed()) {
        activateNode(node);
        return;
    }
    // The focus was only just placed: press it once it has settled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (QQuickItem* settled = settledFocus())
                activateNode(settled);
        },
        Qt::QueuedConnection);
}

void back()
{
    Navigator* nav = state().navigator;
    if (!nav || !nav->isAttached())
        return;
    if (nav->depth() > 0)
        nav->pop();
    else
        RemoteLog::line({}, QStringLiteral("back at root — nothing to pop"));
}

void home()
{
    if (Navigator* nav = state().navigator; nav && nav->isAttached())
        nav->popToRoot();
}

void text(const QString& text)
{
    if (text.isEmpty())
        return;
    if (auto sink = state().onSearchText) {
        sink(text);
        return;
    }
    if (topScreen())
        UiHost::showSnackBar(QStringLiteral("Open Search first, then send \"") + text + QStringLiteral("\""));
}

void playlist(const RemoteMessage& message)
{
    const QString url = remote_protocol::textOf(message.data, "url").value_or(QString()).trimmed();
    if (url.isEmpty())
        return;
    auto sink = state().onPlaylist;
    if (!sink) {
        if (topScreen())
            UiHost::showSnackBar(QStringLiteral("A playlist arrived from your phone"), 4s);
        return;
    }
    std::optional<QString> user = remote_protocol::strictTextOf(message.data, "username");
    if (user)
        user = user->trimmed();
    const std::optional<QString> password = remote_protocol::strictTextOf(message.data, "password");
    async::detached(sink(url, user, password));
}

} // namespace

void RemoteCommandRouter::install(Navigator* navigatorKey)
{
    state().navigator = navigatorKey;
    RemoteHost::onCommand() = [](RemoteMessage m) { return handle(std::move(m)); };
}

Navigator* RemoteCommandRouter::navigatorKey() { return state().navigator; }

RemoteCommandRouter::PlaylistSink& RemoteCommandRouter::onPlaylist() { return state().onPlaylist; }

RemoteCommandRouter::TextSink& RemoteCommandRouter::onSearchText() { return state().onSearchText; }

QCoro::Task<void> RemoteCommandRouter::handle(RemoteMessage message)
{
    const QString& type = message.type;
    if (type == QLatin1String("up"))
        move(FocusNavigator::Up);
    else if (type == QLatin1String("down"))
        move(FocusNavigator::Down);
    else if (type == QLatin1String("left"))
        move(FocusNavigator::Left);
    else if (type == QLatin1String("right"))
        move(FocusNavigator::Right);
    else if (type == QLatin1String("ok") || type == QLatin1String("play_pause"))
        activate();
    else if (type == QLatin1String("back"))
        back();
    else if (type == QLatin1String("home"))
        home();
    else if (type == QLatin1String("text"))
        text(message.textPayload());
    else if (type == QLatin1String("playlist"))
        playlist(message);
    else
        RemoteLog::line({}, QStringLiteral("ignoring ") + RemoteLog::peerText(type) +
                                QStringLiteral(" — no player on screen"));
    co_return;
}
