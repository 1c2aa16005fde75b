#include "focus_driver.h"

#include "base/peer_log.h"
#include "navigator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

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

// The screen on top of the navigator; null without one.
QQuickItem* topScreen(Navigator* nav)
{
    if (!nav || !nav->isAttached())
        return nullptr;
    QQuickItem* screen = nav->currentScreen();
    return screen && screen->window() ? screen : nullptr;
}

QQuickItem* settledFocus(Navigator* nav)
{
    QQuickItem* context = topScreen(nav);
    return context ? usableFocus(context->window()) : nullptr;
}

// The element with the focus, or none after placing it on the first focusable one.
QQuickItem* focusedOrSeed(Navigator* nav)
{
    QQuickItem* context = topScreen(nav);
    if (!context)
        return nullptr;
    if (QQuickItem* focused = usableFocus(context->window()))
        return focused;
    if (QQuickItem* first = FocusNavigator::firstInReadingOrder(context->window(), context))
        first->forceActiveFocus(Qt::OtherFocusReason);
    return nullptr;
}

void say(const FocusDriver::Log& log, const QString& line)
{
    if (log)
        log(line);
}

bool sendKey(const FocusDriver::Log& log, QQuickItem* item, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    event.setAccepted(false);
    try {
        QCoreApplication::sendEvent(item, &event);
    } catch (const std::exception& e) {
        say(log, QStringLiteral("OK: handler threw: ") +
                     PeerLog::peerText(QString::fromUtf8(e.what()), PeerLog::kErrorChars));
        return false;
    }
    return event.isAccepted();
}

bool pressEnterOn(const FocusDriver::Log& log, QQuickItem* node)
{
    // A key is pressed and released, as on a keyboard: a Quick Controls button acts on the
    // release (a press alone leaves it held down), and takes Space, and Select where the
    // platform's theme says so, but never Enter.
    for (const int key : {int(Qt::Key_Enter), int(Qt::Key_Select), int(Qt::Key_Space)}) {
        for (QPointer<QQuickItem> p = node; p; p = p->parentItem()) {
            if (!sendKey(log, p, QEvent::KeyPress, key))
                continue;
            if (p)
                sendKey(log, p, QEvent::KeyRelease, key);
            return true;
        }
    }
    return false;
}

void activateNode(const FocusDriver::Log& log, QQuickItem* node)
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
    if (pressEnterOn(log, node))
        return;
    say(log, QString::fromLatin1(node->metaObject()->className()) +
                 QStringLiteral(" ignored both the activate action and a synthetic Enter/Select"));
}

} // namespace

FocusDriver::FocusDriver(Navigator* navigator, Log log) : navigator_(navigator), log_(std::move(log)) {}

bool FocusDriver::hasScreen() const { return topScreen(navigator_) != nullptr; }

void FocusDriver::move(FocusNavigator::Direction direction)
{
    if (QQuickItem* node = focusedOrSeed(navigator_))
        FocusNavigator::moveFrom(focusableOf(node), direction);
}

void FocusDriver::activate()
{
    if (QQuickItem* node = focusedOrSeed(navigator_)) {
        activateNode(log_, node);
        return;
    }
    // The focus was only just placed: press it once it has settled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [nav = navigator_, log = log_] {
            if (QQuickItem* settled = settledFocus(nav))
                activateNode(log, settled);
        },
        Qt::QueuedConnection);
}

void FocusDriver::back()
{
    Navigator* nav = navigator_;
    if (!nav || !nav->isAttached())
        return;
    if (nav->depth() > 0)
        nav->pop();
    else
        say(log_, QStringLiteral("back at root — nothing to pop"));
}

void FocusDriver::home()
{
    if (Navigator* nav = navigator_; nav && nav->isAttached())
        nav->popToRoot();
}
