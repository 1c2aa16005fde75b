/*
 * Counts the held WakeLocks and asks the screen-saver service for a single inhibition on behalf of
 * them all. The first holder triggers acquire(), the last to leave triggers release(), and the
 * reply in between arrives asynchronously. The shared state is not synchronised, so calls belong
 * on one thread.
 */
#include "wake_lock.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct Shared {
    int holders = 0;
    bool pending = false;
    quint32 cookie = 0;
    QObject watchers; // parent of the calls in flight; never destroyed
};

Shared& shared()
{
    static auto* s = new Shared;
    return *s;
}

QDBusMessage call(const QString& method, const QVariantList& args)
{
    auto m = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    m.setArguments(args);
    return m;
}

void release()
{
    auto& s = shared();
    // No cookie yet may mean a request in flight; its reply handler then does the releasing.
    if (s.cookie == 0)
        return;
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.asyncCall(call(QStringLiteral("UnInhibit"), {s.cookie}));
    s.cookie = 0;
}

void acquire()
{
    auto& s = shared();
    // Held, released and held again before the reply sends one Inhibit, whose cookie serves the
    // new holder.
    if (s.pending || s.cookie != 0)
        return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    s.pending = true;
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(call(QStringLiteral("Inhibit"), {QStringLiteral("Quendal"), QStringLiteral("Playing video")})),
        &s.watchers);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &s.watchers, [watcher] {
        watcher->deleteLater();
        auto& s = shared();
        // Cleared before the error check, so a failed request does not block the next acquire().
        s.pending = false;
        QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            AppLog::d(log_tag::kPlayer, QStringLiteral("screen saver not inhibited: ") + reply.error().message());
            return;
        }
        s.cookie = reply.value();
        if (s.holders == 0) // released while the answer was on its way
            release();
    });
}

} // namespace

WakeLock::WakeLock(QObject* parent) : QObject(parent) {}

WakeLock::~WakeLock() { setHeld(false); }

void WakeLock::setHeld(bool held)
{
    // Repeated calls with the same value must not count one object twice.
    if (held == wanted_)
        return;
    wanted_ = held;
    auto& s = shared();
    s.holders += held ? 1 : -1;
    // Dropping from two holders to one also gives 1, so held is needed to tell a first holder.
    if (s.holders == 1 && held)
        acquire();
    else if (s.holders == 0)
        release();
}

int WakeLock::holders() { return shared().holders; }

quint32 WakeLock::cookie() { return shared().cookie; }
