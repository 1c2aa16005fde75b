#include "wake_lock.h"

#include "base/app_log.h"
#include "base/log_tags.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString& method, const QVariantList& args)
{
    auto m = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    m.setArguments(args);
    return m;
}

} // namespace

WakeLock::WakeLock(QObject* parent) : QObject(parent) {}

WakeLock::~WakeLock()
{
    wanted_ = false;
    release();
}

void WakeLock::setHeld(bool held)
{
    if (held == wanted_)
        return;
    wanted_ = held;
    if (held)
        acquire();
    else
        release();
}

void WakeLock::acquire()
{
    if (pending_ || cookie_ != 0)
        return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(call(QStringLiteral("Inhibit"), {QStringLiteral("Quendal"), QStringLiteral("Playing video")})),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        pending_ = false;
        QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            AppLog::d(log_tag::kPlayer, QStringLiteral("screen saver not inhibited: ") + reply.error().message());
            return;
        }
        cookie_ = reply.value();
        if (!wanted_) // released while the answer was on its way
            release();
    });
}

void WakeLock::release()
{
    if (cookie_ == 0)
        return;
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.asyncCall(call(QStringLiteral("UnInhibit"), {cookie_}));
    cookie_ = 0;
}
