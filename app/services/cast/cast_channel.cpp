/*
 * Keeps one TLS connection to a Cast device and exchanges JSON messages over it. open() connects
 * and greets the receiver; after that, incoming bytes pass through the frame reader to handle(),
 * which answers pings, picks out the media application and hands the rest to onMessage. Only once
 * that application is known does the state become Connected and do media messages go out. Two
 * timers watch the link, one sending pings and one ending a silent connection. Endings meet in
 * shutDown(), whether they come from the device, an error or close().
 */
#include "cast_channel.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/log_tags.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSslSocket>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

const QString kReceiverId = QStringLiteral("receiver-0");
constexpr auto kOpenTimeout = 10s;
constexpr auto kPingEvery = 5s;
// Three ping intervals long, so a device that answers pings is heard from well before this runs
// out.
constexpr auto kSilenceLimit = 15s;
constexpr auto kCloseGrace = 2s;

// Shared by all channels in the process, so that no two live ones use the same sender number.
QSet<int>& sourceIdsInUse()
{
    static auto* ids = new QSet<int>;
    return *ids;
}

QString text(const CastChannel::Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

struct MediaApp {
    QString transportId, sessionId;
};

// The default media receiver among the applications a status lists; others that answer are not
// ours to load into.
MediaApp mediaApp(const CastChannel::Json& payload)
{
    const auto status = payload.find("status");
    if (status == payload.end() || !status->is_object())
        return {};
    const auto apps = status->find("applications");
    if (apps == status->end() || !apps->is_array())
        return {};
    for (const auto& app : *apps)
        if (app.is_object() && text(app, "appId") == QLatin1String(CastChannel::kMediaAppId))
            return {text(app, "transportId"), text(app, "sessionId")};
    return {};
}

} // namespace

int CastChannel::drawSourceId(const std::function<int()>& draw)
{
    auto& used = sourceIdsInUse();
    int n = draw();
    // Draws again until the number is free and within 0 to kMaxSourceId - 1: draws of -1, then a
    // number in use, then a free 12 give 12. It does not reserve the number; the constructor does.
    while (used.contains(n) || n < 0 || n >= kMaxSourceId)
        n = draw();
    return n;
}

CastChannel::CastChannel(QObject* parent) : QObject(parent)
{
    sourceNumber_ = drawSourceId([] { return int(QRandomGenerator::global()->bounded(kMaxSourceId)); });
    sourceIdsInUse().insert(sourceNumber_);
    sourceId_ = QStringLiteral("client-%1").arg(sourceNumber_);
    heartbeat_ = new ClockTimer(this);
    heartbeat_->setInterval(kPingEvery);
    connect(heartbeat_, &ClockTimer::timeout, this, [this] { send(cast_ns::kHeartbeat, {{"type", "PING"}}); });
    silence_ = new ClockTimer(this);
    silence_->setSingleShot(true);
    silence_->setInterval(kSilenceLimit);
    connect(silence_, &ClockTimer::timeout, this,
            [this] { shutDown(QStringLiteral("nothing heard from the device for 15 s")); });
}

CastChannel::~CastChannel()
{
    sourceIdsInUse().remove(sourceNumber_);
    if (socket_) {
        // Cut the signals before aborting, or the abort could call shutDown(), and through it the
        // owner's callback, during destruction.
        socket_->disconnect(this);
        socket_->abort();
    }
}

QString CastChannel::stateName(State state)
{
    switch (state) {
    case State::Connecting: return QStringLiteral("connecting");
    case State::Connected: return QStringLiteral("connected");
    case State::Closed: break;
    }
    return QStringLiteral("closed");
}

// Waits for encryption, a socket error or the timeout, and throws on failure. Returning means only
// that the receiver can be spoken to; Connected follows when handle() finds the media application.
QCoro::Task<> CastChannel::open(QString host, quint16 port)
{
    QPointer<CastChannel> self(this);
    auto* socket = new QSslSocket(this);
    socket_ = socket;
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    async::Completion<QString> opened; // empty once encrypted, else why not
    connect(socket, &QSslSocket::encrypted, this, [opened]() mutable { opened.complete(QString()); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [opened, socket]() mutable { opened.complete(socket->errorString()); });
    // No context: the wait ends even when the channel goes first.
    const quint64 timer = Clock::callAfter(kOpenTimeout, nullptr, [opened]() mutable {
        opened.complete(QStringLiteral("the device did not answer within 10 s"));
    });
    socket->connectToHostEncrypted(host, port);
    const QString error = co_await opened;
    Clock::cancel(timer);
    // The channel may have been destroyed during the wait, taking its child socket along, so this
    // check comes before any member or the socket is touched.
    if (!self)
        throw std::runtime_error("the cast was stopped");
    if (!error.isEmpty()) {
        // Disconnected first, so that aborting raises no further signal here.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        socket_ = nullptr;
        throw std::runtime_error(
            AppLog::maskUrl(QStringLiteral("could not connect to the Cast device: ") + error).toStdString());
    }
    connect(socket, &QSslSocket::readyRead, this, &CastChannel::onReadable);
    // Connected only now, so a failure while connecting is reported by the exception above and not
    // by shutDown().
    connect(socket, &QAbstractSocket::disconnected, this,
            [this] { shutDown(QStringLiteral("the device closed the connection")); });
    heartbeat_->start();
    silence_->start();
    send(cast_ns::kConnection, {{"type", "CONNECT"}});
}

void CastChannel::send(const char* ns, Json payload)
{
    // Media messages go to the application's transport and are dropped silently until that is
    // known; everything else goes to the receiver.
    if (qstrcmp(ns, cast_ns::kMedia) != 0) {
        write(kReceiverId, ns, std::move(payload));
        return;
    }
    if (!transportId_.isEmpty())
        write(transportId_, ns, std::move(payload));
}

void CastChannel::write(const QString& destination, const char* ns, Json payload)
{
    if (!socket_ || state_ == State::Closed)
        return;
    // Overwrites any requestId in the payload; each message written, pings included, takes the
    // next number.
    payload["requestId"] = requestId_++;
    CastFrame frame;
    frame.source = sourceId_;
    frame.destination = destination;
    frame.ns = QString::fromLatin1(ns);
    // Replaces invalid UTF-8 instead of letting dump() throw on it.
    frame.payload = QByteArray::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QByteArray bytes = cast_frame::encode(frame);
    if (bytes.isEmpty()) {
        AppLog::d(log_tag::kCast, QStringLiteral("a message over 64 KiB was not sent"));
        return;
    }
    socket_->write(bytes);
}

void CastChannel::onReadable()
{
    QPointer<CastChannel> self(this);
    if (!socket_)
        return;
    const QList<CastFrame> frames = reader_.feed(socket_->readAll());
    for (const auto& frame : frames) {
        handle(frame);
        // Handling a frame runs the owner's callbacks, which may close or delete the channel, so
        // `self` is tested before state_ is read and the remaining frames are dropped.
        if (!self || state_ == State::Closed)
            return;
    }
    // Checked last, so frames decoded ahead of the bad data are still handled.
    if (reader_.failed())
        shutDown(reader_.error());
}

void CastChannel::handle(const CastFrame& frame)
{
    // Any frame proves the device is alive, even one that is ignored below.
    silence_->start();
    if (frame.binary)
        return;
    // Parsing without exceptions yields a discarded value on bad JSON, which the object test then
    // rejects.
    const Json payload = Json::parse(frame.payload.constBegin(), frame.payload.constEnd(), nullptr, false);
    if (!payload.is_object())
        return;
    const QString type = text(payload, "type");
    if (frame.ns == QLatin1String(cast_ns::kHeartbeat)) {
        if (type == QLatin1String("PING")) // on the virtual connection it came on
            write(frame.source.isEmpty() ? kReceiverId : frame.source, cast_ns::kHeartbeat, {{"type", "PONG"}});
        return;
    }
    if (frame.ns == QLatin1String(cast_ns::kConnection)) {
        if (type == QLatin1String("CLOSE"))
            shutDown(QStringLiteral("the device closed the session"));
        return;
    }
    // Only the first status that lists the media application is taken; with transportId_ set,
    // later ones just go on to onMessage.
    if (frame.ns == QLatin1String(cast_ns::kReceiver) && type == QLatin1String("RECEIVER_STATUS") &&
        transportId_.isEmpty()) {
        const MediaApp app = mediaApp(payload);
        if (!app.transportId.isEmpty()) {
            transportId_ = app.transportId;
            sessionId_ = app.sessionId;
            // The application's virtual connection is opened before the state changes, so a
            // callback may send media messages at once.
            write(transportId_, cast_ns::kConnection, {{"type", "CONNECT"}});
            setState(State::Connected);
        }
    }
    if (onMessage)
        onMessage(frame.source, frame.ns, payload);
}

void CastChannel::setState(State state)
{
    if (state_ == state)
        return;
    // Stored before the callback runs, so the owner already sees the new state; setting the same
    // state again reports nothing.
    state_ = state;
    if (onStateChanged)
        onStateChanged(state);
}

void CastChannel::shutDown(const QString& why)
{
    // Makes repeated endings harmless: the first reason is logged and later calls do nothing. An
    // empty reason ends without a log line.
    if (state_ == State::Closed)
        return;
    if (!why.isEmpty())
        AppLog::d(log_tag::kCast, QStringLiteral("connection ended: ") + why);
    heartbeat_->stop();
    silence_->stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    // Comes last because the callback may delete the channel.
    setState(State::Closed);
}

QCoro::Task<> CastChannel::close()
{
    QPointer<CastChannel> self(this);
    if (!socket_ || state_ == State::Closed) {
        // With no socket left there is nobody to tell; this only makes sure the state ends as
        // Closed.
        shutDown({});
        co_return;
    }
    // Each virtual connection that CONNECT opened ends: the application's, then the receiver's.
    if (!transportId_.isEmpty())
        write(transportId_, cast_ns::kConnection, {{"type", "CLOSE"}});
    write(kReceiverId, cast_ns::kConnection, {{"type", "CLOSE"}});
    // Tracks the socket by itself, since it may be deleted while disconnecting.
    QPointer<QSslSocket> socket = socket_;
    socket->flush();
    socket->disconnect(this); // our own close is no news for the log
    async::Completion<bool> gone;
    connect(socket, &QAbstractSocket::disconnected, this, [gone]() mutable { gone.complete(true); });
    const quint64 timer = Clock::callAfter(kCloseGrace, nullptr, [gone]() mutable { gone.complete(false); });
    // Waits for what is still to be written, then ends TLS properly.
    socket->disconnectFromHost();
    // The socket may already be closed by now, and then there is nothing to wait for; otherwise
    // the wait lasts at most the two seconds of kCloseGrace.
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        co_await gone;
    Clock::cancel(timer);
    if (self)
        shutDown({});
}
