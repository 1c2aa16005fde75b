/*
 * Runs the commands the remote host has decoded as detached tasks, so the emitter of the signal
 * does not wait for them. receive() picks the newest pushed handler on arrival and queues the
 * call; without one the command ends in handle(), which maps its type to the focus driver, the
 * text path or the playlist path. Handlers and text sinks are two stacks fed by one id counter. A
 * Scope removes its entry by id, so scopes may end in any order.
 */
#include "remote_command_router.h"

#include "base/detached.h"
#include "remote_host.h"
#include "remote_log.h"
#include "remote_protocol.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

using namespace std::chrono_literals;

namespace {

// Rethrowing is how the message of an exception_ptr is reached; something not derived from
// std::exception has none to give.
QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(std::move(e));
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Keeps peer, handler and message in the coroutine frame, so they outlive the queued call that
// started it. An exception ends here as a log line, since nobody awaits a detached task.
QCoro::Task<void> run(QString peer, RemoteCommandRouter::Handler handler, RemoteMessage message)
{
    try {
        co_await handler(std::move(message));
    } catch (...) {
        RemoteLog::line(peer, QStringLiteral("command handler threw: ") +
                                  RemoteLog::peerText(errorText(std::current_exception()), RemoteLog::kErrorChars));
    }
}

// A coroutine of its own: the router may go while a command waits.
QCoro::Task<void> handleThrough(QPointer<RemoteCommandRouter> router, RemoteMessage message)
{
    if (router)
        co_await router->handle(std::move(message));
}

// Erases by id rather than from the back, so an entry below the top can leave while the others
// keep their order. An id that is not in the list changes nothing.
template <typename T>
void dropId(std::vector<T>& entries, quint64 id)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const T& e) { return e.id == id; }),
                  entries.end());
}

} // namespace

// The navigator becomes the QObject parent, which is what lets of() find the router among its
// direct children.
RemoteCommandRouter::RemoteCommandRouter(Navigator* navigator)
    : QObject(navigator)
    , driver_(navigator, [](const QString& line) { RemoteLog::line({}, line); })
{
}

RemoteCommandRouter* RemoteCommandRouter::of(const Navigator* navigator)
{
    return navigator ? navigator->findChild<RemoteCommandRouter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void RemoteCommandRouter::listen()
{
    // UniqueConnection makes a second listen() harmless: the same signal and slot are not joined
    // twice, so a command does not run twice.
    connect(RemoteHost::instance(), &RemoteHost::commandReceived, this, &RemoteCommandRouter::receive,
            Qt::UniqueConnection);
}

void RemoteCommandRouter::receive(const QString& peer, const RemoteMessage& message)
{
    // The handler is the one on top when the command arrived; it runs once the frame is read.
    Handler handler = activeHandler();
    if (!handler)
        handler = [self = QPointer(this)](RemoteMessage m) { return handleThrough(self, std::move(m)); };
    // Queued on this router: the lambda runs from the event loop, after the emitter has returned,
    // and Qt drops it if the router is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [peer, handler = std::move(handler), m = message]() mutable {
            async::detached(run(peer, std::move(handler), std::move(m)));
        },
        Qt::QueuedConnection);
}

RemoteCommandRouter::Scope RemoteCommandRouter::pushHandler(Handler handler)
{
    handlers_.push_back({nextId_, std::move(handler)});
    return scopeOf(nextId_++);
}

RemoteCommandRouter::Scope RemoteCommandRouter::pushTextSink(TextSink sink)
{
    textSinks_.push_back({nextId_, std::move(sink)});
    return scopeOf(nextId_++);
}

RemoteCommandRouter::Scope RemoteCommandRouter::scopeOf(quint64 id)
{
    // The guarded pointer lets a Scope outlive the router; its pop then does nothing.
    return Scope([self = QPointer(this), id] {
        if (self)
            self->pop(id);
    });
}

void RemoteCommandRouter::pop(quint64 id)
{
    dropId(handlers_, id);
    dropId(textSinks_, id);
}

void RemoteCommandRouter::setPlaylistSink(PlaylistSink sink) { playlistSink_ = std::move(sink); }

RemoteCommandRouter::Handler RemoteCommandRouter::activeHandler() const
{
    return handlers_.empty() ? Handler() : handlers_.back().value;
}

bool RemoteCommandRouter::hasTextSink() const { return !textSinks_.empty(); }

QCoro::Task<void> RemoteCommandRouter::dispatch(RemoteMessage message)
{
    // The local copy keeps the handler alive through the wait even if its Scope pops it meanwhile.
    if (Handler handler = activeHandler()) {
        co_await handler(std::move(message)); // `this` is not touched after the wait
        co_return;
    }
    co_await handle(std::move(message));
}

void RemoteCommandRouter::text(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!textSinks_.empty()) {
        TextSink sink = textSinks_.back().value; // the sink may pop itself
        sink(text);
        return;
    }
    // Without a sink the text is not kept; the user is told to open Search, provided there is a
    // screen to tell them on.
    if (driver_.hasScreen())
        UiHost::showSnackBar(QStringLiteral("Open Search first, then send \"") + text + QStringLiteral("\""));
}

void RemoteCommandRouter::playlist(const RemoteMessage& message)
{
    const QString url = remote_protocol::textOf(message.data, "url").value_or(QString()).trimmed();
    if (url.isEmpty())
        return;
    if (!playlistSink_) {
        if (driver_.hasScreen())
            UiHost::showSnackBar(QStringLiteral("A playlist arrived from your phone"), 4s);
        return;
    }
    std::optional<QString> user = remote_protocol::strictTextOf(message.data, "username");
    if (user)
        user = user->trimmed();
    // Passed on untrimmed, unlike the user name, since spaces can be part of a password.
    const std::optional<QString> password = remote_protocol::strictTextOf(message.data, "password");
    // Detached, so handle() ends without waiting for the sink's work.
    async::detached(playlistSink_(url, user, password));
}

QCoro::Task<void> RemoteCommandRouter::handle(RemoteMessage message)
{
    // A reference into message, so no branch below may move from message while type is still read.
    const QString& type = message.type;
    if (type == QLatin1String("up"))
        driver_.move(FocusNavigator::Up);
    else if (type == QLatin1String("down"))
        driver_.move(FocusNavigator::Down);
    else if (type == QLatin1String("left"))
        driver_.move(FocusNavigator::Left);
    else if (type == QLatin1String("right"))
        driver_.move(FocusNavigator::Right);
    else if (type == QLatin1String("ok") || type == QLatin1String("play_pause"))
        driver_.activate();
    else if (type == QLatin1String("back"))
        driver_.back();
    else if (type == QLatin1String("home"))
        driver_.home();
    else if (type == QLatin1String("text"))
        text(message.textPayload());
    else if (type == QLatin1String("playlist"))
        playlist(message);
    else
        RemoteLog::line({}, QStringLiteral("ignoring ") + RemoteLog::peerText(type) +
                                QStringLiteral(" — no player on screen"));
    co_return;
}
