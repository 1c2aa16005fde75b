/*
 * Runs the screen's end of the remote: it listens on a TCP port, turns upgraded connections into
 * sessions and lets phones in by a challenge and proof. A session goes through hello, challenge,
 * prove and paired; after that its frames are treated as sealed, and the commands in them leave
 * through commandReceived. A proof rests either on the secret of an open pairing window or on the
 * token of a paired device. All of it shares one HostState, whose generation number is compared
 * after waits so that work begun before a reset stops. closeSession() and closeWindow() are the
 * places where a session and a pairing window end.
 */
#include "remote_host.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/single_flight.h"
#include "paired_device_store.h"
#include "remote_admission.h"
#include "remote_crypto.h"
#include "remote_http_front.h"
#include "remote_log.h"
#include "remote_protocol.h"

#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <exception>

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

constexpr auto kAcceptRetry = 1s;

// One WebSocket connection, admitted or not.
class Session : public QObject {
public:
    // As a child of the session the socket is deleted with it, so the two have one lifetime.
    explicit Session(QWebSocket* s) : socket(s) { socket->setParent(this); }

    QWebSocket* socket;
    QString peer; // its address, for the log
    bool closed = false; // frames already read may still come
    bool notedBadFrame = false;
    // The two handshake nonces: cn comes with the phone's hello, hn is drawn here in reply. Proofs
    // and the session key depend on both.
    std::optional<QByteArray> cn;
    std::optional<QByteArray> hn;
    // Set once a proof has been accepted and dropped on close; without it no sealed frame is
    // opened and no state is sent.
    std::optional<QByteArray> key;
    QString dev = QStringLiteral("Phone");
    QString cid;
    QString deviceId; // of the device it was admitted for
    bool authenticated = false;
    bool proving = false; // a proof is being checked and saved
    // Wrong proofs on this connection alone; HostState counts the pairing ones across connections.
    int badProofs = 0;
    // Nonces of accepted commands, kept as long as the session so that a repeated frame is
    // recognised.
    QSet<QByteArray> seenNonces;
};

// Everything the host shares between its functions. The guarded pointers become null when the
// server or a session is deleted elsewhere.
struct HostState {
    QPointer<QTcpServer> server;
    QPointer<QWebSocketServer> ws;
    bool lastPairingSaved = true;
    QList<QPointer<Session>> sessions;
    // Holds a value exactly while a pairing window is open.
    std::optional<QByteArray> pairingSecret;
    // 0 means that no timer is pending.
    quint64 pairingTimer = 0;
    int pairingFailures = 0;
    RemoteHost::StateSink stateSink;
    std::optional<QString> lastPairedName;
    RemoteHost::InterfaceList interfaces;
    async::SingleFlight starting;
    quint64 generation = 0; // a reset ends every wait begun before it
};

// Created on first use and not deleted, so it is still there for code that runs while the program
// shuts down.
HostState& st()
{
    static auto* s = new HostState;
    return *s;
}

void sendJson(Session* s, const json& j)
{
    if (s && s->socket)
        s->socket->sendTextMessage(remote_protocol::dump(j));
}

// Can be called again for the same session: closing the socket raises disconnected, which leads
// back here. The session therefore leaves the list and loses its key before the socket closes.
// deleteLater() is needed because callers are often inside a signal of that very socket.
void closeSession(Session* s)
{
    if (!s)
        return;
    st().sessions.removeAll(QPointer<Session>(s));
    RemoteAdmission::leave(s);
    s->closed = true;
    s->key.reset();
    s->authenticated = false;
    if (s->socket->state() != QAbstractSocket::UnconnectedState)
        s->socket->close();
    s->deleteLater();
}

void closeSessionsOf(const QString& deviceId)
{
    // A copy, because closeSession() removes entries from the list being walked.
    const auto sessions = st().sessions;
    for (const auto& s : sessions) {
        if (s && s->authenticated && s->deviceId == deviceId)
            closeSession(s);
    }
}

// announce: tell the pairing screen, which did not close the window itself.
void closeWindow(bool announce, bool early = false)
{
    auto& h = st();
    // Read before the secret is dropped, so that ending a window which is not open announces
    // nothing.
    const bool wasOpen = h.pairingSecret.has_value();
    h.pairingSecret.reset();
    if (h.pairingTimer)
        Clock::cancel(std::exchange(h.pairingTimer, 0));
    if (wasOpen && announce)
        Q_EMIT RemoteHost::instance()->pairingWindowEnded(early);
}

// ---- the handshake ----

std::optional<QByteArray> expectedSecret(const std::optional<QString>& id)
{
    // No id means a first pairing, which is checked against the window's secret; that is none
    // while no window is open. An id is checked against the device's token, and an unknown id
    // gives none.
    if (!id || id->isEmpty())
        return st().pairingSecret;
    for (const PairedDevice& d : PairedDeviceStore::devices()) {
        if (d.id == *id)
            return d.token;
    }
    return std::nullopt;
}

void onHello(Session* s, const json& frame, const std::optional<QString>& cnText)
{
    const auto cn = remote_crypto::unb64(cnText);
    // A missing or undecodable nonce and one under 16 bytes end the connection; a longer one is
    // accepted.
    if (!cn || cn->size() < remote_crypto::kNonceBytes) {
        closeSession(s);
        return;
    }
    s->cn = *cn;
    // A fresh nonce for each hello, so a proof made for an earlier challenge does not fit this
    // one.
    s->hn = remote_crypto::randomBytes(remote_crypto::kNonceBytes);
    s->dev = remote_protocol::textOf(frame, "dev").value_or(QStringLiteral("Phone"));
    s->cid = remote_protocol::textOf(frame, "cid").value_or(QString());
    // The cid is only what the phone says about itself. It marks the connection as a likely paired
    // phone, while being let in still depends on the proof. Phones that send no cid are left out.
    if (!s->cid.isEmpty() && std::any_of(PairedDeviceStore::devices().cbegin(), PairedDeviceStore::devices().cend(),
                                         [&](const PairedDevice& d) { return d.cid == s->cid; }))
        RemoteAdmission::claimPaired(s);
    s->key.reset();
    sendJson(s, remote_protocol::challenge(*s->hn, st().pairingSecret.has_value()));
}

// Checks the proof, takes a session slot, and for a first pairing creates and saves the device
// before it answers. The guarded pointer is tested again after waits, since the session can be
// deleted meanwhile. While proving is set, onFrame() drops further frames and the handshake timer
// leaves the session alone.
QCoro::Task<void> onProve(QPointer<Session> s, std::optional<QByteArray> p, std::optional<QString> id)
{
    if (!s->cn || !s->hn || !p) {
        closeSession(s);
        co_return;
    }
    // Copies, so the later steps do not depend on the session still holding its nonces.
    const QByteArray cn = *s->cn;
    const QByteArray hn = *s->hn;
    const bool pairing = !id || id->isEmpty();
    if (!pairing && !PairedDeviceStore::loaded()) {
        // Its token may be in the list that could not be read at start.
        s->proving = true;
        co_await PairedDeviceStore::ensureLoaded();
        if (!s)
            co_return;
        s->proving = false;
    }
    // The same refusal covers a closed window and an unknown device id.
    const auto secret = expectedSecret(id);
    if (!secret) {
        sendJson(s, remote_protocol::denied(QStringLiteral("not_pairing")));
        closeSession(s);
        co_return;
    }
    const QByteArray expected =
        remote_crypto::pairingProof(cn, hn, QString::fromLatin1(remote_crypto::kPhoneRole), *secret);
    if (!remote_crypto::equalSecrets(*p, expected)) {
        ++s->badProofs;
        // The counter moves only for pairing attempts, and it is the host's, not the session's: a
        // phone that reconnects after a wrong proof does not start again from zero. beginPairing()
        // sets it back.
        if (pairing && ++st().pairingFailures >= RemoteHost::kMaxPairingFailures) {
            RemoteLog::line(s->peer, QStringLiteral("too many bad pairing attempts — window closed"));
            closeWindow(true, true);
            closeSession(s);
            co_return;
        }
        sendJson(s, remote_protocol::denied(QStringLiteral("bad_proof")));
        if (s->badProofs >= RemoteHost::kMaxBadProofs)
            closeSession(s);
        co_return;
    }

    // A slot is asked for only after the proof has passed, so a failed proof does not get this
    // far.
    if (!RemoteAdmission::admit(s)) {
        RemoteLog::line(s->peer, QStringLiteral("every session slot is taken — a phone's connection closed"));
        closeSession(s);
        co_return;
    }
    // The screen proves itself too, with its own role in the text, so the phone can tell that the
    // other end holds the secret. secret is a local copy and stays usable after the window closes.
    const QByteArray hp = remote_crypto::pairingProof(cn, hn, QString::fromLatin1(remote_crypto::kScreenRole), *secret);
    const QByteArray key = remote_crypto::sessionKey(cn, hn, *secret);
    PairedDevice device;
    if (pairing) {
        // One ticket pairs one phone: the window closes before anything is awaited.
        closeWindow(false);
        s->proving = true;
        // Remembered before the wait: if a reset comes in between, the new pairing must not be
        // written into the state that follows it.
        const quint64 generation = st().generation;
        co_await PairedDeviceStore::ensureLoaded();
        if (generation != st().generation || !s)
            co_return;
        // The device gets a token of its own, so later connections do not need the ticket's
        // secret. Twelve random bytes make an id of 16 characters without padding.
        device = PairedDevice{remote_crypto::b64(remote_crypto::randomBytes(12)), s->dev,
                              remote_crypto::randomBytes(remote_crypto::kKeyBytes), Clock::now(), s->cid};
        QStringList removed;
        auto& devices = PairedDeviceStore::devices();
        // A phone that pairs again replaces its old entries, whose sessions are closed. This
        // session is not authenticated yet, so it is not among them. An empty cid is skipped, or
        // all phones that send none would count as one.
        if (!device.cid.isEmpty()) {
            // Runs backwards so that removing an entry does not shift the ones still to be looked
            // at.
            for (qsizetype i = devices.size() - 1; i >= 0; --i) {
                if (devices[i].cid == device.cid) {
                    removed.append(devices[i].id);
                    closeSessionsOf(devices[i].id);
                    devices.removeAt(i);
                }
            }
        }
        devices.append(device);
        const bool saved = co_await PairedDeviceStore::save(devices, removed);
        if (generation != st().generation)
            co_return;
        // Unsaved, the phone still works until this program ends; the pairing screen says so.
        st().lastPairingSaved = saved;
        st().lastPairedName = device.name;
        Q_EMIT RemoteHost::instance()->devicesChanged();
        Q_EMIT RemoteHost::instance()->lastPairedNameChanged(device.name);
        // Tested only now: the device is already in the list, so the signals above go out even if
        // its connection has gone.
        if (!s)
            co_return;
        s->proving = false;
    } else {
        // Nothing is awaited between the lookup of the secret and this one, so the device is still
        // in the list.
        for (const PairedDevice& d : PairedDeviceStore::devices()) {
            if (d.id == *id) {
                device = d;
                break;
            }
        }
    }
    s->key = key;
    s->authenticated = true;
    s->deviceId = device.id;
    std::optional<json> sealedToken;
    // The new token travels sealed under the session key. On a reconnect neither id nor token is
    // sent, since the phone already has them.
    if (pairing)
        sealedToken = remote_crypto::seal(key, remote_crypto::b64(device.token)).toJson();
    sendJson(s, remote_protocol::paired(hp, pairing ? std::optional<QString>(device.id) : std::nullopt, sealedToken,
                                        device.name));
    RemoteLog::line(s->peer, QStringLiteral("paired with ") + RemoteLog::peerText(device.name));
}

// The order of the checks matters. A nonce is recorded only after its frame has opened and decoded
// as a phone's command, so frames that fail do not fill the set. When the set is full the new
// command is not delivered and the session closes.
void onSealedFrame(Session* s, const json& frame)
{
    const auto sealed = SealedMessage::fromJson(frame);
    if (!sealed || !s->key)
        return;
    // A nonce seen before on this session is a replay, even with a valid tag.
    if (s->seenNonces.contains(sealed->nonce))
        return;
    const auto text = remote_crypto::open(*s->key, *sealed);
    if (!text)
        return;
    const auto message = RemoteMessage::decode(*text);
    if (!message || !remote_protocol::sentByPhone(message->type))
        return; // also our own "state" sent back at us
    if (s->seenNonces.size() >= RemoteHost::kMaxSeenNonces) {
        closeSession(s); // never forget nonces: the phone reconnects with a new key
        return;
    }
    s->seenNonces.insert(sealed->nonce);
    Q_EMIT RemoteHost::instance()->commandReceived(s->peer, *message);
}

// Decides by the session's stage, not by the frame: once authenticated, a frame is taken as
// sealed, so a late hello cannot restart the handshake. This branch must come first because "t"
// holds the tag in a sealed frame and the type in a handshake frame.
void onFrame(QPointer<Session> s, const QString& text)
{
    if (!s || s->closed || s->proving)
        return;
    const auto frame = remote_protocol::parseObject(text);
    if (!frame)
        return;
    if (s->authenticated) {
        try {
            onSealedFrame(s, *frame);
        } catch (const std::invalid_argument& e) {
            // Dropped, as a frame that does not open is; said once for the session.
            if (!std::exchange(s->notedBadFrame, true))
                RemoteLog::line(s->peer, QStringLiteral("dropped a sealed frame: ") +
                                             RemoteLog::peerText(QString::fromUtf8(e.what())));
        }
        return;
    }
    const auto type = frame->find("t");
    // get_ref() on a value that is not a text throws a JSON exception, which the handler below
    // does not catch, so the type is tested first.
    const bool isText = type != frame->end() && type->is_string();
    try {
        if (isText && type->get_ref<const std::string&>() == "hello") {
            onHello(s, *frame, remote_protocol::strictTextOf(*frame, "cn"));
        } else if (isText && type->get_ref<const std::string&>() == "prove") {
            // Read before the coroutine starts, so a wrong type is caught here. A missing or
            // undecodable proof is passed on as none, and onProve() closes the session.
            auto proof = remote_crypto::unb64(remote_protocol::strictTextOf(*frame, "p"));
            async::detached(onProve(s, std::move(proof), remote_protocol::textOf(*frame, "id")));
        } else {
            closeSession(s);
        }
    } catch (const std::invalid_argument& e) {
        // A handshake value of the wrong type is as malformed as a missing one.
        RemoteLog::line(s->peer,
                        QStringLiteral("closed a connection: ") + RemoteLog::peerText(QString::fromUtf8(e.what())));
        closeSession(s);
    }
}

void handleSocket(QWebSocket* socket)
{
    // Frame and message are both limited, because a message may be spread over several frames.
    socket->setMaxAllowedIncomingFrameSize(RemoteHost::kMaxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(RemoteHost::kMaxFrameBytes);
    auto* session = new Session(socket);
    if (!RemoteAdmission::adopt(socket, session)) {
        socket->abort(); // its place was given up while it upgraded
        session->deleteLater();
        return;
    }
    session->peer = RemoteAdmission::peerOf(socket->peerAddress());
    st().sessions.append(session);
    QPointer<Session> s(session);
    // The session is the context object, so Qt removes these connections with it, and the lambdas
    // hold a guarded pointer besides.
    QObject::connect(socket, &QWebSocket::textMessageReceived, session, [s](const QString& text) { onFrame(s, text); });
    QObject::connect(socket, &QWebSocket::disconnected, session, [s] { closeSession(s); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), session,
                     [s](QAbstractSocket::SocketError) { closeSession(s); });
    // Ends a connection that has not finished its handshake in time. One whose proof is being
    // checked or saved is spared, since that wait is ours and not the phone's.
    Clock::callAfter(std::chrono::seconds(RemoteHost::kHandshakeSeconds), session, [s] {
        if (s && !s->authenticated && !s->proving)
            closeSession(s);
    });
    // Applies to admitted sessions as well; a session already gone is a null pointer here, which
    // closeSession() ignores.
    Clock::callAfter(std::chrono::hours(RemoteHost::kMaxSessionHours), session, [s] { closeSession(s); });
}

// Qt stops accepting at an accept error (no descriptor left, say), and the listening socket then
// reports that error again after every batch it accepts: once the process has room again the host
// listens anew, on the same port, with a socket of its own. What was queued on the old one goes.
void listenAgain(QTcpServer* server, const QHostAddress& address, quint16 port)
{
    Clock::callAfter(kAcceptRetry, server, [server, address, port] {
        // A QTcpServer that is still listening refuses listen(), so it is closed first. Closing
        // also forgets address and port, which is why they are passed in. A failed attempt
        // schedules the next one.
        server->close();
        if (!server->listen(address, port)) {
            AppLog::d(log_tag::kRemote,
                      QStringLiteral("could not listen again on port %1: %2").arg(port).arg(server->errorString()));
            listenAgain(server, address, port);
        }
    });
}

// A missing setting and a text that is no IP address both fall back to all IPv4 interfaces.
QHostAddress bindAddress()
{
    const QString text = Preferences::getString(pref::kRemoteBindAddress).value_or(QString());
    QHostAddress address(text);
    return text.isEmpty() || address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
}

// Loads the paired devices, binds a port and wires the WebSocket server behind the HTTP front.
// Failure is reported only by leaving h.server null.
QCoro::Task<void> startServer()
{
    auto& h = st();
    if (h.server)
        co_return;
    bool migrate = false;
    const quint64 generation = h.generation;
    std::optional<QList<PairedDevice>> devices = co_await PairedDeviceStore::read(&migrate);
    // The read may have taken a while: a reset or another start in the meantime makes this one
    // stop before it changes anything.
    if (generation != h.generation || h.server)
        co_return;
    // Done before any port is tried, so the device list is there even when none can be bound.
    PairedDeviceStore::adopt(std::move(devices), migrate);

    const quint16 first = quint16(Preferences::getInt(pref::kRemoteFirstPort).value_or(RemoteHost::kFirstPort));
    const int count = int(Preferences::getInt(pref::kRemotePortCount).value_or(RemoteHost::kPortCount));
    const QHostAddress address = bindAddress();
    auto* server = new QTcpServer(RemoteHost::instance());
    bool bound = false;
    // Tries the ports in turn and stops at the first free one: with a first port of 5000 and a
    // count of 3 these are 5000, 5001 and 5002. A count of zero binds nothing.
    for (int i = 0; i < count && !bound; ++i)
        bound = server->listen(address, quint16(first + i));
    if (!bound) {
        delete server;
        AppLog::d(log_tag::kRemote, QStringLiteral("could not bind any port for the remote host"));
        co_return;
    }
    // A child of the TCP server, so deleting that removes both. The link itself is not TLS;
    // commands and state are sealed before they are sent over it.
    auto* ws = new QWebSocketServer(QStringLiteral("Quendal"), QWebSocketServer::NonSecureMode, server);
    ws->setHandshakeTimeout(std::chrono::milliseconds(RemoteHttpFront::kHeadDeadline).count());
    QObject::connect(ws, &QWebSocketServer::newConnection, ws, [ws] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QWebSocket* socket = ws->nextPendingConnection())
            handleSocket(socket);
    });
    // Returning false tells the front that the socket was not taken over, as when the WebSocket
    // server is already gone.
    RemoteHttpFront::serve(server, [](QTcpSocket* socket) {
        if (!st().ws)
            return false;
        socket->setParent(nullptr); // the WebSocket server takes it over
        st().ws->handleConnection(socket);
        return true;
    });
    QObject::connect(server, &QTcpServer::acceptError, server, [server](QAbstractSocket::SocketError) {
        // Pausing keeps the same error from coming back until listenAgain() opens a new socket.
        server->pauseAccepting();
        listenAgain(server, server->serverAddress(), server->serverPort());
    });
    // Set last, so a non-null server means one that is listening and fully connected.
    h.server = server;
    h.ws = ws;
    AppLog::d(log_tag::kRemote, QStringLiteral("host listening on ") + QString::number(server->serverPort()));
}

} // namespace

// ---- RemoteHost ----

RemoteHost* RemoteHost::instance()
{
    static auto* host = new RemoteHost;
    return host;
}

QCoro::Task<bool> RemoteHost::start()
{
    if (st().server)
        co_return true;
    // The outcome is read from the server pointer after the wait, because startServer() returns
    // nothing.
    co_await st().starting.run([] { return startServer(); });
    co_return bool(st().server);
}

quint16 RemoteHost::port() { return st().server ? st().server->serverPort() : 0; }

// Opens a pairing window and gives the ticket for it, or none when there is no server or no
// address to put in it. Calling it again replaces the secret and restarts the time, so an earlier
// ticket stops working.
QCoro::Task<std::optional<PairingTicket>> RemoteHost::beginPairing(QString name)
{
    if (!co_await start())
        co_return std::nullopt;
    const std::optional<QString> address = co_await localAddress();
    // The server is tested a second time because it may have gone during the wait for the address.
    if (!address || !st().server)
        co_return std::nullopt;
    auto& h = st();
    h.pairingSecret = remote_crypto::randomBytes(20);
    h.pairingFailures = 0;
    if (h.pairingTimer)
        Clock::cancel(h.pairingTimer);
    h.pairingTimer = Clock::callAfter(std::chrono::seconds(kPairingSeconds), instance(), [] {
        // Cleared first, so closeWindow() does not cancel the timer that is just firing.
        st().pairingTimer = 0;
        closeWindow(true);
    });
    PairingTicket ticket{*address, int(port()), *h.pairingSecret, name, PairingTicket::kVersion};
    co_return ticket;
}

void RemoteHost::endPairing() { closeWindow(false); }

bool RemoteHost::pairingOpen() { return st().pairingSecret.has_value(); }

int RemoteHost::scoreLanAddress(const QString& interfaceName, const QString& address)
{
    return LanAddress::score(interfaceName, address);
}

void RemoteHost::setInterfaceList(InterfaceList list) { st().interfaces = std::move(list); }

QList<LanInterface> RemoteHost::interfaces()
{
    return st().interfaces ? st().interfaces() : LanAddress::machineInterfaces();
}

QCoro::Task<std::optional<QString>> RemoteHost::localAddress()
{
    // A host bound to one address can only be reached there.
    const QHostAddress bound = bindAddress();
    // An IPv6 bind address is not returned here; the choice then falls to the interface list.
    if (bound != QHostAddress(QHostAddress::AnyIPv4) && bound.protocol() == QAbstractSocket::IPv4Protocol)
        co_return bound.toString();
    try {
        co_return LanAddress::best(interfaces());
    } catch (...) {
        co_return std::nullopt;
    }
}

QList<PairedDevice> RemoteHost::devices() { return PairedDeviceStore::devices(); }

QCoro::Task<void> RemoteHost::forget(QString id)
{
    // When the list cannot be read the id is noted for later, so the device does not come back
    // with a list loaded afterwards.
    if (!co_await PairedDeviceStore::ensureLoaded())
        PairedDeviceStore::forgetWhenLoaded(id);
    auto& devices = PairedDeviceStore::devices();
    const auto before = devices.size();
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const PairedDevice& d) { return d.id == id; }),
                  devices.end());
    // Open connections of the device end at once, before the change is saved.
    closeSessionsOf(id);
    if (devices.size() != before)
        Q_EMIT instance()->devicesChanged();
    // Saved even when nothing left the list in memory, as the id passed along may still have
    // stored data.
    co_await PairedDeviceStore::save(devices, {id});
}

std::optional<QString> RemoteHost::lastPairedName() { return st().lastPairedName; }

bool RemoteHost::lastPairingSaved() { return st().lastPairingSaved; }

RemoteHost::StateSink& RemoteHost::stateSink() { return st().stateSink; }

void RemoteHost::pushState(const QVariantMap& state)
{
    // The sink gets the state even when no phone is connected.
    if (st().stateSink)
        st().stateSink(state);
    if (st().sessions.isEmpty())
        return;
    RemoteMessage message{QStringLiteral("state")};
    message.data = remote_protocol::fromVariant(state);
    // Encoded once for all, then sealed separately for each admitted session, since they have
    // different keys.
    const QString text = message.encode();
    for (const auto& s : st().sessions) {
        if (!s || !s->authenticated || !s->key)
            continue;
        // A seal that fails for one phone must not keep the state from the others.
        try {
            sendJson(s, remote_crypto::seal(*s->key, text).toJson());
        } catch (...) {
        }
    }
}

// Counts open connections, admitted or still in the handshake.
int RemoteHost::sessionCount() { return int(st().sessions.size()); }

void RemoteHost::resetForTests()
{
    auto& h = st();
    // Raised before anything else, so coroutines that are waiting see a different number when they
    // resume and stop.
    ++h.generation;
    for (const auto& s : QList<QPointer<Session>>(h.sessions))
        closeSession(s);
    h.sessions.clear();
    closeWindow(false);
    h.pairingFailures = 0;
    PairedDeviceStore::resetForTests();
    h.lastPairingSaved = true;
    h.lastPairedName.reset();
    h.interfaces = {};
    RemoteLog::resetForTests();
    if (h.server) {
        h.server->close();
        h.server->deleteLater();
    }
    // deleteLater() leaves the server alive for now; without clearing the pointers start() would
    // take it for a running one.
    h.server = nullptr;
    h.ws = nullptr;
}
