/*
 * Finds Cast receivers over mDNS and plays a URL on one of them through a CastChannel. castUrl
 * opens the channel, stores the load and sends LAUNCH; the message handler sends that load once
 * the receiver reports its status on a connected channel. The same handler picks up the media
 * session id, without which play, pause and seek are dropped. The channel, the waiting load and
 * the id belong to one cast and are cleared together by forget(), while a generation counter lets
 * a later castUrl supersede one still connecting.
 */
#include "cast_sender.h"

#include "base/app_log.h"
#include "base/log_tags.h"
#include "cast_relay.h"
#include "mdns_query.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

using Json = CastChannel::Json;

// JSON strings have to be UTF-8, which toStdString produces.
std::string utf8(const QString& s) { return s.toStdString(); }

} // namespace

CastSender::CastSender() = default;

// forget() empties channel_, so the pointer is copied first. It also unhooks the handlers, which
// would otherwise call into a sender being destroyed when the channel goes.
CastSender::~CastSender()
{
    QPointer<CastChannel> channel = channel_;
    forget();
    delete channel.data();
}

QString CastSender::contentType(const QString& url)
{
    // A receiver fetches HLS itself, so it is told so; the relay's table covers the rest.
    if (CastRelay::extensionOf(url) == QLatin1String("m3u8"))
        return QStringLiteral("application/x-mpegurl");
    return CastRelay::contentTypeFor(url);
}

// A single part stands alone without the dash: an empty md and the fn "Kitchen" give "Kitchen".
QString CastSender::displayName(const QString& serviceName, const QString& md, const QString& fn)
{
    QStringList parts;
    if (!md.isEmpty())
        parts << md;
    if (!fn.isEmpty())
        parts << fn;
    return parts.isEmpty() ? serviceName : parts.join(QStringLiteral(" - "));
}

// The position is passed as JSON so that the caller picks the number's form. The images key is
// left out altogether when there is no image.
Json CastSender::loadPayload(const QString& image, bool live, const QString& title, const QString& url,
                             const Json& position)
{
    Json metadata = {{"metadataType", 0}, {"title", utf8(title)}};
    if (!image.isEmpty())
        metadata["images"] = Json::array({Json{{"url", utf8(image)}}});
    return {{"type", "LOAD"},
            {"autoplay", true},
            {"currentTime", position},
            {"media",
             {{"contentId", utf8(url)},
              {"contentType", utf8(contentType(url))},
              {"streamType", live ? "LIVE" : "BUFFERED"},
              {"metadata", std::move(metadata)}}}};
}

QList<CastDevice> CastSender::devicesFrom(const QList<mdns::Service>& services)
{
    QList<CastDevice> out;
    QSet<QString> names;
    for (const auto& s : services) {
        if (s.host.isEmpty() || s.port == 0 || names.contains(s.instance))
            continue; // not resolved (no SRV record came), or seen already
        // Only resolved services are remembered, so an unresolved entry does not hide a resolved
        // one of the same name further on.
        names.insert(s.instance);
        CastDevice d;
        d.serviceName = s.instance;
        d.name = displayName(s.instance, s.txt.value(QStringLiteral("md")), s.txt.value(QStringLiteral("fn")));
        d.id = s.txt.value(QStringLiteral("id"));
        d.address = s.address.isNull() ? s.host : s.address.toString();
        d.port = s.port;
        out.append(d);
    }
    return out;
}

QCoro::Task<QList<CastDevice>> CastSender::discover()
{
    const QList<mdns::Service> found = co_await mdns::browse(QString::fromLatin1(kServiceType), window_);
    co_return devicesFrom(found);
}

// Drops the state of the current cast without closing or deleting the channel. A caller that still
// has to do either must copy channel_ beforehand.
void CastSender::forget()
{
    if (channel_) {
        channel_->onMessage = nullptr;
        channel_->onStateChanged = nullptr;
    }
    channel_ = nullptr;
    pendingLoad_.reset();
    mediaSessionId_.reset();
}

QCoro::Task<CastSession> CastSender::castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                             double startSec)
{
    // The number is taken before the first suspension, so the order of the calls decides. If A
    // takes 1 and B takes 2 while A is connecting, A finds 1 != 2 afterwards, closes its channel
    // and throws.
    const quint64 generation = ++generation_;
    co_await stop();
    auto* channel = new CastChannel;
    // The channel can be deleted while open() or close() is awaited; the guard then reads null,
    // and deleting null does nothing.
    QPointer<CastChannel> guard(channel);
    try {
        co_await channel->open(device.address, device.port);
    } catch (...) {
        delete guard.data();
        throw;
    }
    if (!guard)
        throw std::runtime_error("the cast was stopped");
    if (generation != generation_) {
        // A cast chosen later is under way: it is the one that plays.
        co_await channel->close();
        delete guard.data();
        throw std::runtime_error("another cast was started");
    }
    channel_ = channel;
    // The load and the handlers must be in place before LAUNCH goes out, since the receiver's
    // status answer is what triggers the load. A live stream ignores startSec.
    pendingLoad_ = loadPayload(image, live, title, url, live ? Json(0.0) : Json(startSec));
    listen(channel);
    channel->send(cast_ns::kReceiver, {{"type", "LAUNCH"}, {"appId", CastChannel::kMediaAppId}});
    co_return CastSession{channel->sourceId()};
}

void CastSender::listen(CastChannel* channel)
{
    channel->onStateChanged = [this, channel](CastChannel::State state) {
        AppLog::d(log_tag::kCast, QStringLiteral("session state: ") + CastChannel::stateName(state));
        // A channel that is no longer the current one must not clear the state of its successor.
        if (state != CastChannel::State::Closed || channel != channel_)
            return;
        forget();
        // This runs inside the channel's own callback, so deletion waits for the event loop.
        channel->deleteLater();
        // stop() unhooks this handler before it closes the channel, so only a close it did not ask
        // for is reported here.
        CastService::sessionClosed();
    };
    channel->onMessage = [this, channel](const QString& source, const QString& ns, const Json& payload) {
        const auto type = payload.find("type");
        if (type == payload.end() || !type->is_string())
            return;
        if (ns == QLatin1String(cast_ns::kMedia) && *type == "MEDIA_STATUS") {
            // Only the application we launched reports our media session.
            if (source != channel->transportId())
                return;
            const auto status = payload.find("status");
            if (status != payload.end() && status->is_array() && !status->empty() && status->front().is_object()) {
                // Only the first entry is read. An empty list or an entry without an integer id
                // leaves the id already held.
                const auto id = status->front().find("mediaSessionId");
                if (id != status->front().end() && id->is_number_integer())
                    mediaSessionId_ = id->get<qint64>();
            }
            return;
        }
        if (*type == "RECEIVER_STATUS" && pendingLoad_ && channel->state() == CastChannel::State::Connected) {
            Json load = std::move(*pendingLoad_);
            AppLog::d(log_tag::kCast, QStringLiteral("receiver ready, loading media: ") +
                                          QString::fromStdString(load["media"]["contentId"].get<std::string>()));
            // Moving the value out leaves the optional engaged; without the reset, the next
            // RECEIVER_STATUS would send a load again.
            pendingLoad_.reset();
            channel->send(cast_ns::kMedia, std::move(load));
        }
    };
}

// Loads another URL from its beginning in the running session, with no new LAUNCH.
QCoro::Task<> CastSender::recast(QString image, bool live, QString title, QString url)
{
    if (!channel_)
        co_return;
    AppLog::d(log_tag::kCast, QStringLiteral("recast: ") + url);
    Json load = loadPayload(image, live, title, url, Json(0));
    if (channel_->state() == CastChannel::State::Connected) {
        channel_->send(cast_ns::kMedia, std::move(load));
    } else {
        // The application is not up yet: this replaces the load that waits for it.
        pendingLoad_ = std::move(load);
    }
}

// Adds the media session id to the command: {"type": "PAUSE"} with id 7 goes out with both fields.
// Until a MEDIA_STATUS has brought an id, commands are dropped silently.
void CastSender::mediaCmd(Json command)
{
    if (!channel_ || !mediaSessionId_ || channel_->state() != CastChannel::State::Connected)
        return;
    Json payload = {{"mediaSessionId", *mediaSessionId_}};
    for (auto it = command.begin(); it != command.end(); ++it)
        payload[it.key()] = it.value();
    channel_->send(cast_ns::kMedia, std::move(payload));
}

QCoro::Task<> CastSender::play()
{
    mediaCmd({{"type", "PLAY"}});
    co_return;
}

QCoro::Task<> CastSender::pause()
{
    mediaCmd({{"type", "PAUSE"}});
    co_return;
}

QCoro::Task<> CastSender::seek(qint64 ms)
{
    // The position goes out in whole seconds, rounded down: 12999 ms becomes 12, and a negative
    // value becomes 0.
    mediaCmd({{"type", "SEEK"}, {"currentTime", std::max<qint64>(0, ms) / 1000}, {"resumeState", "PLAYBACK_START"}});
    co_return;
}

// The state is cleared before anything is awaited, so a castUrl or a command that runs meanwhile
// no longer sees this channel.
QCoro::Task<> CastSender::stop()
{
    QPointer<CastChannel> channel = channel_;
    forget();
    if (!channel)
        co_return;
    // STOP ends the application by its session; a receiver that never reported one has none of
    // ours to end.
    if (!channel->sessionId().isEmpty())
        channel->send(cast_ns::kReceiver, {{"type", "STOP"}, {"sessionId", utf8(channel->sessionId())}});
    co_await channel->close();
    // The channel may have been deleted during the wait, which the QPointer shows.
    if (channel)
        channel->deleteLater();
}
