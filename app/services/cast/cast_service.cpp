#include "cast_service.h"

#include "base/app_log.h"
#include "cast_sender.h"

#include <functional>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("cast");

struct CastState {
    std::unique_ptr<CastTransport> transport = std::make_unique<CastSender>();
    std::optional<CastSession> session;
    std::optional<CastDevice> device;
};

struct DlnaState {
    std::unique_ptr<DlnaTransport> transport = std::make_unique<DlnaTransport>();
    std::optional<DlnaDevice> device;
    bool casting = false; // a castUrl is in progress
};

CastState& cast()
{
    static auto* s = new CastState;
    return *s;
}

DlnaState& dlna()
{
    static auto* s = new DlnaState;
    return *s;
}

[[noreturn]] void unavailable()
{
    throw std::runtime_error("casting is not available on this system");
}

QCoro::Task<> stopIgnoringFailure(QCoro::Task<> stopping)
{
    try {
        co_await std::move(stopping);
    } catch (const std::exception& e) {
        AppLog::d(kTag, QStringLiteral("stop failed: ") + QString::fromUtf8(e.what()));
    }
}

// The call goes out only while a session or renderer is in use.
QCoro::Task<> whenInUse(bool inUse, std::function<QCoro::Task<>()> call)
{
    if (!inUse)
        co_return;
    auto sending = call();
    co_await std::move(sending);
}

} // namespace

// The built-in transports: nothing on the network answers until the casting services land.
QCoro::Task<QList<CastDevice>> CastTransport::discover() { co_return {}; }
QCoro::Task<CastSession> CastTransport::castUrl(CastDevice, QString, bool, QString, QString, double)
{
    unavailable();
    co_return {};
}
QCoro::Task<> CastTransport::recast(QString, bool, QString, QString) { co_return; }
QCoro::Task<> CastTransport::play() { co_return; }
QCoro::Task<> CastTransport::pause() { co_return; }
QCoro::Task<> CastTransport::seek(qint64) { co_return; }
QCoro::Task<> CastTransport::stop() { co_return; }

QCoro::Task<QList<DlnaDevice>> DlnaTransport::discover() { co_return {}; }
QCoro::Task<> DlnaTransport::castUrl(DlnaDevice, QString, QString, double, double)
{
    unavailable();
    co_return;
}
QCoro::Task<> DlnaTransport::recast(QString, QString) { co_return; }
QCoro::Task<> DlnaTransport::play() { co_return; }
QCoro::Task<> DlnaTransport::pause() { co_return; }
QCoro::Task<> DlnaTransport::seek(qint64) { co_return; }
QCoro::Task<> DlnaTransport::stop() { co_return; }

const std::optional<CastSession>& CastService::session() { return cast().session; }
const std::optional<CastDevice>& CastService::device() { return cast().device; }

QCoro::Task<QList<CastDevice>> CastService::discover()
{
    auto finding = cast().transport->discover();
    co_return co_await std::move(finding);
}

QCoro::Task<> CastService::castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                   double startSec)
{
    if (cast().session) {
        auto stopping = stop();
        co_await std::move(stopping);
    }
    // One device plays at a time: a renderer still playing would go on beside the receiver.
    if (DlnaService::device()) {
        auto stoppingDlna = DlnaService::stop();
        co_await std::move(stoppingDlna);
    }
    auto opening = cast().transport->castUrl(device, image, live, title, url, startSec);
    CastSession session = co_await std::move(opening);
    cast().session = session;
    cast().device = device;
}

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

QCoro::Task<> CastService::stop()
{
    const bool open = cast().session.has_value();
    cast().session.reset();
    cast().device.reset();
    if (!open)
        co_return;
    auto stopping = stopIgnoringFailure(cast().transport->stop());
    co_await std::move(stopping);
}

void CastService::sessionClosed()
{
    cast().session.reset();
    cast().device.reset();
}

void CastService::setTransport(std::unique_ptr<CastTransport> transport)
{
    cast().transport = transport ? std::move(transport) : std::make_unique<CastSender>();
    sessionClosed();
}

const std::optional<DlnaDevice>& DlnaService::device() { return dlna().device; }

QCoro::Task<QList<DlnaDevice>> DlnaService::discover()
{
    auto finding = dlna().transport->discover();
    co_return co_await std::move(finding);
}

QCoro::Task<> DlnaService::castUrl(DlnaDevice device, QString title, QString url, double positionSec,
                                   double durationSec)
{
    if (dlna().casting) {
        AppLog::d(kTag, QStringLiteral("a cast to a renderer is already in progress"));
        co_return;
    }
    dlna().casting = true;
    try {
        auto sending = dlna().transport->castUrl(device, title, url, positionSec, durationSec);
        co_await std::move(sending);
    } catch (...) {
        dlna().casting = false;
        throw;
    }
    dlna().casting = false;
    dlna().device = device;
    if (positionSec > 5) {
        auto seeking = dlna().transport->seek(qint64(positionSec * 1000));
        co_await std::move(seeking);
    }
}

QCoro::Task<> DlnaService::recast(QString title, QString url)
{
    return whenInUse(dlna().device.has_value(), [=] { return dlna().transport->recast(title, url); });
}

QCoro::Task<> DlnaService::play()
{
    return whenInUse(dlna().device.has_value(), [] { return dlna().transport->play(); });
}

QCoro::Task<> DlnaService::pause()
{
    return whenInUse(dlna().device.has_value(), [] { return dlna().transport->pause(); });
}

QCoro::Task<> DlnaService::seek(qint64 ms)
{
    return whenInUse(dlna().device.has_value(), [ms] { return dlna().transport->seek(ms); });
}

QCoro::Task<> DlnaService::stop()
{
    const bool inUse = dlna().device.has_value();
    dlna().device.reset();
    if (!inUse)
        co_return;
    auto stopping = stopIgnoringFailure(dlna().transport->stop());
    co_await std::move(stopping);
}

void DlnaService::setTransport(std::unique_ptr<DlnaTransport> transport)
{
    dlna().transport = transport ? std::move(transport) : std::make_unique<DlnaTransport>();
    dlna().device.reset();
    dlna().casting = false;
}
