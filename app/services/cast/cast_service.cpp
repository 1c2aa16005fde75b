/*
 * Keeps the one Cast session in use and passes the player's calls on to the transport. castUrl
 * first ends what is playing, Cast or DLNA, and records the session and device only after the
 * transport has opened the new one. Playback calls do nothing without a session. Both stop and
 * sessionClosed clear the record and notify CastActivity, the first at the user's side and the
 * second when the transport reports a close.
 */
#include "cast_service.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "cast_activity.h"
#include "cast_sender.h"
#include "dlna_service.h"

#include <exception>
#include <functional>

namespace {

struct CastState {
    std::unique_ptr<CastTransport> transport = std::make_unique<CastSender>();
    std::optional<CastSession> session;
    std::optional<CastDevice> device;
};

// The state is never deleted, so it outlives static destruction at exit.
CastState& cast()
{
    static auto* s = new CastState;
    return *s;
}

QCoro::Task<> stopIgnoringFailure(QCoro::Task<> stopping)
{
    try {
        // Only exceptions derived from std::exception are swallowed and logged.
        co_await std::move(stopping);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kCast, QStringLiteral("stop failed: ") + QString::fromUtf8(e.what()));
    }
}

// The call goes out only while a session or renderer is in use.
QCoro::Task<> whenInUse(bool inUse, std::function<QCoro::Task<>()> call)
{
    if (!inUse)
        co_return;
    // The function is held by value in this coroutine's frame, so its captures last until the
    // awaited task ends.
    co_await call();
}

} // namespace

// A stand-in overrides only what its test needs; the rest does nothing.
QCoro::Task<QList<CastDevice>> CastTransport::discover() { co_return {}; }
QCoro::Task<> CastTransport::recast(QString, bool, QString, QString) { co_return; }
QCoro::Task<> CastTransport::play() { co_return; }
QCoro::Task<> CastTransport::pause() { co_return; }
QCoro::Task<> CastTransport::seek(qint64) { co_return; }
QCoro::Task<> CastTransport::stop() { co_return; }

const std::optional<CastSession>& CastService::session() { return cast().session; }
const std::optional<CastDevice>& CastService::device() { return cast().device; }

QCoro::Task<QList<CastDevice>> CastService::discover() { co_return co_await cast().transport->discover(); }

QCoro::Task<> CastService::castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                   double startSec)
{
    // Lives until the coroutine finishes, so the setup is also marked as over when a step below
    // throws.
    const CastActivity::SettingUp settingUp;
    if (cast().session) {
        co_await stop();
    }
    // One device plays at a time: a renderer still playing would go on beside the receiver.
    if (DlnaService::device()) {
        co_await DlnaService::stop();
    }
    // If this throws, the two assignments below are skipped and no session is recorded for the
    // failed cast.
    CastSession session = co_await cast().transport->castUrl(device, image, live, title, url, startSec);
    cast().session = session;
    cast().device = device;
}

// The arguments are captured by copy because the task can outlast this call.
QCoro::Task<> CastService::recast(QString image, bool live, QString title, QString url)
{
    return whenInUse(cast().session.has_value(), [=] { return cast().transport->recast(image, live, title, url); });
}

QCoro::Task<> CastService::play()
{
    return whenInUse(cast().session.has_value(), [] { return cast().transport->play(); });
}

QCoro::Task<> CastService::pause()
{
    return whenInUse(cast().session.has_value(), [] { return cast().transport->pause(); });
}

QCoro::Task<> CastService::seek(qint64 ms)
{
    return whenInUse(cast().session.has_value(), [ms] { return cast().transport->seek(ms); });
}

// The record is cleared and listeners are told before the receiver is awaited, so a slow or
// failing receiver does not keep the session visible. A second stop meanwhile finds nothing open
// and returns.
QCoro::Task<> CastService::stop()
{
    const bool open = cast().session.has_value();
    cast().session.reset();
    cast().device.reset();
    if (!open)
        co_return;
    CastActivity::notify();
    co_await stopIgnoringFailure(cast().transport->stop());
}

// Notifies only if a session was recorded, so a close reported after stop() causes no second
// notice.
void CastService::sessionClosed()
{
    const bool open = cast().session.has_value();
    cast().session.reset();
    cast().device.reset();
    if (open)
        CastActivity::notify();
}

// The old transport is destroyed by the assignment. The session it opened is then cleared, so that
// no playback call reaches the new transport for a session it never made.
void CastService::setTransport(std::unique_ptr<CastTransport> transport)
{
    cast().transport = transport ? std::move(transport) : std::make_unique<CastSender>();
    sessionClosed();
}
