/*
 * Connects to a screen as its remote, keeps that connection usable and stores the screens it has
 * paired with. pair() and reconnect() both go through connectTo, which ends the old connection and
 * hands a new Attempt to runAttempt; the frames that arrive then drive the handshake in onFrame
 * and onPaired. Once an attempt has a session key, onSealed takes in the screen's state and send()
 * seals commands out. Both count nonces and start a renewal, which opens a second Attempt beside
 * the current one and replaces it once admitted. All of it shares the one ClientState, whose
 * generation number tells a resumed coroutine that a disconnect came in between. The list of
 * screens is loaded in full before each change, and a list that cannot be read is left alone.
 */
#include "remote_client.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "remote_crypto.h"
#include "remote_message.h"
#include "remote_protocol.h"

#include <QPointer>
#include <QSet>
#include <QWebSocket>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace {

// One connection attempt and, once admitted, the connection: the socket, its nonces and its key.
class Attempt : public QObject {
public:
    QWebSocket* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // None while pairing with a ticket; otherwise the id this phone was given, sent along with the
    // proof.
    std::optional<QString> id;
    QString host;
    int port = 0;
    QString name;
    // The ticket's secret when pairing, the stored token when reconnecting or renewing.
    QByteArray secret;
    QByteArray cn;
    std::optional<QByteArray> hn;
    std::optional<QByteArray> key; // this socket's alone
    // Set with the answer to the first challenge; later ones are ignored.
    bool proved = false;
    // Completed once, by admission or by the first failure. After that fail() does nothing, so the
    // first reason is the one that shows.
    async::Completion<bool> outcome;
    // The running handshake timer; 0 once onPaired has cancelled it.
    quint64 helloLimit = 0;
    // Nonces of the state messages taken on this socket; a frame that repeats one is dropped.
    QSet<QByteArray> seen;
    int sent = 0; // sealed commands, each a nonce the screen keeps for this session
    // What a fresh connection to the same screen proves with, once admitted.
    QString deviceId;
    QByteArray deviceToken;
    // A renewal of the connection in use: its failures and its end change nothing that shows.
    bool renewal = false;
    // The value of ClientState::generation when the renewal began.
    quint64 generation = 0;
};

struct ClientState {
    QPointer<Attempt> current; // the admitted connection
    QPointer<Attempt> renewing;
    QList<std::pair<QString, json>> held; // commands past the old session's cap, for the new one
    quint64 generation = 0;                // a disconnect ends every renewal begun before it
    RemoteConnectionState state = RemoteConnectionState::idle;
    RemoteFailure failure = RemoteFailure::none;
    std::optional<QString> screenName;
    json screenState = json::object();
    // False when the last pairing works but could not be stored, so it would be lost after this
    // run.
    bool pairingSaved = true;
};

ClientState& st()
{
    // Never deleted, so late callbacks at exit still find it.
    static auto* s = new ClientState;
    return *s;
}

void changed() { Q_EMIT RemoteClient::instance()->stateChanged(); }

// Ends an attempt that is not yet decided. A renewal fails silently: neither the state nor the
// failure changes, because the connection in use still stands.
void fail(Attempt* a, RemoteFailure f)
{
    if (!a || a->outcome.isDone())
        return;
    if (a->renewal) {
        a->outcome.complete(false);
        a->socket->abort();
        return;
    }
    st().failure = f;
    st().state = RemoteConnectionState::failed;
    a->outcome.complete(false); // first: the abort below reports the socket's end at once
    a->socket->abort();
    changed();
}

const QString kSavedKey = pref::kRemoteSavedScreens;

// Tokens go to the credential store (the removed screens' entries go), the records without them.
// False when nothing could be stored.
QCoro::Task<bool> storeScreens(QList<SavedScreen> screens, QList<SavedScreen> removed)
{
    // Tokens are written before the records. When a token write throws, the stored record list is
    // still the old one.
    try {
        for (const SavedScreen& s : removed) {
            co_await CredentialStore::remove(SavedScreen::credentialKey(s.host, s.port));
        }
        QStringList records;
        for (const SavedScreen& s : screens) {
            co_await CredentialStore::write(SavedScreen::credentialKey(s.host, s.port), remote_crypto::b64(s.token));
            records.append(remote_protocol::dump(s.toJson()));
        }
        if (!Preferences::setStringList(kSavedKey, records))
            throw std::runtime_error("the preferences could not be written");
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kRemote,
                  QStringLiteral("could not save the paired screens: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

// The readable records in stored order; none when the store could not be read (a keyring still
// locked), so that no save writes over screens it could not see.
QCoro::Task<std::optional<QList<SavedScreen>>> loadScreens()
{
    QList<SavedScreen> out;
    bool migrate = false;
    try {
        const QStringList records = Preferences::getStringList(kSavedKey).value_or(QStringList());
        for (const QString& text : records) {
            const auto j = remote_protocol::parseObject(text);
            if (!j)
                continue;
            const QString host = remote_protocol::textOf(*j, "host").value_or(QString());
            const auto portIt = j->find("port");
            const int port = portIt != j->end() && portIt->is_number() ? int(portIt->get<double>()) : 47654;
            // The credential key is made of host and port, so both are taken from the record
            // before it can be parsed as a whole.
            const std::optional<QString> stored =
                co_await CredentialStore::read(SavedScreen::credentialKey(host, port));
            // Two levels of failure: a malformed record is skipped here, while an error from the
            // keyring reaches the outer catch and makes the whole list unreadable.
            try {
                if (auto s = SavedScreen::fromJson(*j, stored)) {
                    // Set only when the keyring has no token and the record itself still carries
                    // one.
                    migrate = migrate || (!stored && j->contains("token"));
                    out.append(std::move(*s));
                }
            } catch (const std::invalid_argument&) {
                // a "port" or "token" of another type: unreadable
            }
        }
    } catch (...) {
        AppLog::d(log_tag::kRemote,
                  QStringLiteral("could not read the paired screens from the keyring: they stay stored, and "
                                 "nothing is saved over them until they can be read"));
        co_return std::nullopt;
    }
    if (migrate) { // inline tokens move to the credential store, and the records lose them
        // The list is passed as a parameter and not captured: the coroutine keeps its parameters,
        // but a capture would go with the temporary lambda.
        async::detached([](QList<SavedScreen> screens) -> QCoro::Task<void> {
            co_await storeScreens(std::move(screens), {});
        }(out));
    }
    co_return out;
}

QCoro::Task<bool> saveScreen(SavedScreen screen)
{
    std::optional<QList<SavedScreen>> screens = co_await loadScreens();
    if (!screens) {
        AppLog::d(log_tag::kRemote,
                  QStringLiteral("the paired screen was not saved: the stored ones could not be read"));
        co_return false;
    }
    // The same address keeps one entry; its credential entry is overwritten, not removed.
    screens->removeIf([&](const SavedScreen& s) { return s.host == screen.host && s.port == screen.port; });
    // A screen paired again therefore moves to the end of the list.
    screens->append(screen);
    co_return co_await storeScreens(*screens, {});
}

bool renewConnection(Attempt* a);

// The order of checks matters: a nonce is recorded only after the frame has opened under the
// session key and proved to be a state message, so junk frames cannot fill the set.
void onSealed(Attempt* a, const json& frame)
{
    const auto sealed = SealedMessage::fromJson(frame);
    if (!sealed || a->seen.contains(sealed->nonce))
        return;
    const auto text = remote_crypto::open(*a->key, *sealed);
    const auto message = text ? RemoteMessage::decode(*text) : std::nullopt;
    // Only the screen's own messages; our commands sent back at us are not taken.
    if (!message || message->type != QLatin1String("state"))
        return;
    if (a->seen.size() >= RemoteClient::kMaxSeenNonces) {
        // Nonces are never forgotten: a new connection with a new key takes over.
        if (!renewConnection(a))
            a->socket->close();
        // This message is dropped, as its nonce can no longer be remembered.
        return;
    }
    a->seen.insert(sealed->nonce);
    // Starts the renewal ahead of the cap; this socket goes on taking messages until the new one
    // is admitted.
    if (a->seen.size() >= RemoteClient::kRenewAt)
        renewConnection(a);
    // A socket that was replaced or disconnected may still deliver, but must not overwrite the
    // state of the current one.
    if (a != st().current)
        return;
    st().screenState = message->data;
    Q_EMIT RemoteClient::instance()->screenStateChanged();
}

// The screen's answer to our proof: checks that the screen knows the secret too, derives the
// session key, makes the attempt the current connection and stores a newly given token.
QCoro::Task<void> onPaired(QPointer<Attempt> a, json frame)
{
    // The expected proof covers both nonces and the screen's role, so our own proof sent back,
    // made with the phone's role, does not match.
    const auto hp = remote_crypto::unb64(remote_protocol::strictTextOf(frame, "hp"));
    const QByteArray expected = remote_crypto::pairingProof(a->cn, a->hn.value_or(QByteArray()),
                                                            QString::fromLatin1(remote_crypto::kScreenRole), a->secret);
    if (!hp || !remote_crypto::equalSecrets(*hp, expected)) {
        fail(a, RemoteFailure::impostor);
        co_return;
    }
    // The screen is who it says: a slow save below is no time-out.
    Clock::cancel(std::exchange(a->helloLimit, 0));
    // A disconnect has raised the generation since this renewal began; going on would bring the
    // closed connection back.
    if (a->renewal && a->generation != st().generation) {
        fail(a, RemoteFailure::none); // disconnected meanwhile
        co_return;
    }
    // From here on onFrame treats each frame as sealed, so a second "paired" is not handled.
    a->key = remote_crypto::sessionKey(a->cn, a->hn.value_or(QByteArray()), a->secret);
    // A known phone renews with what it has just proved, unless the screen hands out a new id and
    // token below. After a pairing that brings neither, deviceId stays empty and renewConnection
    // refuses.
    if (a->id) {
        a->deviceId = *a->id;
        a->deviceToken = a->secret;
    }
    const QString id = remote_protocol::textOf(frame, "id").value_or(QString());
    std::optional<QByteArray> token;
    if (const auto it = frame.find("token"); it != frame.end() && it->is_object()) {
        // The token travels sealed under the new session key.
        if (const auto sealed = SealedMessage::fromJson(*it))
            token = remote_crypto::unb64(remote_crypto::open(*a->key, *sealed));
    }
    if (!id.isEmpty() && token) {
        a->deviceId = id;
        a->deviceToken = *token;
    }
    // Shown as connected before the save, which may wait on the keyring. For a renewal this is the
    // moment of the switch: the old socket is no longer current, so its end changes nothing that
    // shows.
    st().current = a.data();
    st().screenName = a->name;
    st().state = RemoteConnectionState::connected;
    if (!a->renewal)
        st().pairingSaved = true;
    changed();
    if (!id.isEmpty() && token) {
        const bool saved = co_await saveScreen(SavedScreen{a->host, a->port, a->name, id, *token});
        st().pairingSaved = saved;
        if (!saved)
            changed();
    }
    // The attempt may have been deleted during the save. The outcome comes last, so pair() returns
    // only when pairingSaved is settled.
    if (a)
        a->outcome.complete(true);
}

void onFrame(QPointer<Attempt> a, const QString& text)
{
    if (!a)
        return;
    const auto frame = remote_protocol::parseObject(text);
    if (!frame)
        return;
    try {
        // The key decides the stage: without one the frame is part of the handshake, with one only
        // its sealed content counts.
        if (a->key) {
            // After the handshake only sealed frames count.
            if (frame->contains("c") && !(*frame)["c"].is_null())
                onSealed(a, *frame);
            return;
        }
        // Done without a key means failed or replaced: whatever still arrives is ignored.
        if (a->outcome.isDone())
            return;
        const std::string type = frame->value("t", json()).is_string() ? (*frame)["t"].get<std::string>() : "";
        if (type == "challenge" && !a->proved) {
            const auto hn = remote_crypto::unb64(remote_protocol::strictTextOf(*frame, "hn"));
            if (!hn) {
                fail(a, RemoteFailure::rejected);
                return;
            }
            // A first pairing needs a screen that says "pairing": true; a phone with an id may
            // connect at any time.
            if (!a->id && !(frame->contains("pairing") && (*frame)["pairing"] == true)) {
                fail(a, RemoteFailure::screenNotPairing);
                return;
            }
            // Kept for onPaired, which needs the same nonce for the screen's proof and for the
            // key.
            a->hn = *hn;
            a->proved = true;
            // Only this proof goes out, not the secret itself.
            const QByteArray proof =
                remote_crypto::pairingProof(a->cn, *hn, QString::fromLatin1(remote_crypto::kPhoneRole), a->secret);
            a->socket->sendTextMessage(remote_protocol::dump(remote_protocol::prove(a->id, proof)));
        } else if (type == "paired") {
            // Detached, because onPaired may wait for the credential store and this handler is
            // called from a socket signal.
            async::detached(onPaired(a, *frame));
        } else if (type == "denied") {
            const QString reason = remote_protocol::textOf(*frame, "reason").value_or(QString());
            fail(a, reason == QLatin1String("not_pairing") ? RemoteFailure::screenNotPairing : RemoteFailure::rejected);
        }
    } catch (const std::exception& e) {
        // A handshake value of the wrong type: the attempt ends at its time limit.
        AppLog::crash(log_tag::kUncaught, QString::fromUtf8(e.what()));
    }
}

// Runs when an opened socket ends. Before admission this counts as a failure; after it, fail()
// does nothing and the state goes back to idle if this was the current connection.
void onEnd(QPointer<Attempt> a)
{
    if (!a)
        return;
    fail(a, RemoteFailure::unreachable);
    if (st().current == a) {
        st().current = nullptr;
        st().state = RemoteConnectionState::idle;
        changed();
    }
    // Not deleted at once: the signal comes from the attempt's own child socket, which is still
    // emitting.
    a->deleteLater();
}

// Opens the attempt's socket, says hello and waits for the outcome of the handshake.
QCoro::Task<bool> runAttempt(Attempt* attempt)
{
    attempt->socket->setMaxAllowedIncomingFrameSize(RemoteClient::kMaxFrameBytes);
    attempt->socket->setMaxAllowedIncomingMessageSize(RemoteClient::kMaxFrameBytes);
    // The attempt can be deleted during either wait below, so after each one only this guard may
    // be used to reach it.
    QPointer<Attempt> a(attempt);

    // Completed by whichever comes first: the connection, an error or the time limit. An error
    // after that finds it done and goes to fail() instead.
    async::Completion<bool> opened;
    QObject::connect(attempt->socket, &QWebSocket::connected, attempt, [opened]() mutable { opened.complete(true); });
    QObject::connect(attempt->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), attempt,
                     [opened, a](QAbstractSocket::SocketError) mutable {
                         if (!opened.complete(false))
                             fail(a, RemoteFailure::unreachable);
                     });
    const quint64 connectLimit =
        Clock::callAfter(RemoteClient::kConnectTimeout, attempt, [opened]() mutable { opened.complete(false); });
    attempt->socket->open(
        QUrl(QStringLiteral("ws://") + attempt->host + QLatin1Char(':') + QString::number(attempt->port)));
    const bool isOpen = co_await opened;
    Clock::cancel(connectLimit);
    // The disconnected signal is not connected to onEnd yet, so an attempt that never opened is
    // deleted here.
    if (!a || !isOpen) {
        if (a) {
            fail(a, RemoteFailure::unreachable);
            a->deleteLater();
        }
        co_return false;
    }

    // New for each attempt, so the proofs and the session key differ even when the secret is the
    // same.
    attempt->cn = remote_crypto::randomBytes(remote_crypto::kNonceBytes);
    QObject::connect(attempt->socket, &QWebSocket::textMessageReceived, attempt,
                     [a](const QString& text) { onFrame(a, text); });
    QObject::connect(attempt->socket, &QWebSocket::disconnected, attempt, [a] { onEnd(a); });
    attempt->socket->sendTextMessage(remote_protocol::dump(
        remote_protocol::hello(attempt->cn, RemoteClient::deviceLabel(), RemoteClient::clientId())));
    // Covers the time from hello to the screen's proof; onPaired cancels it before it starts to
    // save.
    attempt->helloLimit =
        Clock::callAfter(RemoteClient::kHelloTimeout, attempt, [a] { fail(a, RemoteFailure::timeout); });
    // A copy that shares the result: onEnd may delete the attempt before this coroutine resumes.
    async::Completion<bool> outcome = attempt->outcome;
    const bool ok = co_await outcome;
    co_return ok;
}

QCoro::Task<bool> connectTo(std::optional<QString> id, QString host, QString name, int port, QByteArray secret)
{
    // Comes first, because it resets the state and raises the generation, which also stops a
    // renewal of the previous connection.
    co_await RemoteClient::disconnect();
    st().state = id ? RemoteConnectionState::connecting : RemoteConnectionState::pairing;
    st().failure = RemoteFailure::none;
    changed();

    // Has no parent: runAttempt deletes it when the socket does not open, onEnd when it closes.
    auto* attempt = new Attempt;
    attempt->id = id;
    attempt->host = host;
    attempt->port = port;
    attempt->name = name;
    attempt->secret = secret;
    co_return co_await runAttempt(attempt);
}

// A fresh connection to the screen in use, with a new key and new nonces, before the screen's
// cap on this session's nonces is reached; the remote pane stays up meanwhile.
QCoro::Task<void> renew(QPointer<Attempt> old)
{
    // Kept to compare after the wait. If it has changed, disconnect() has already cleared
    // `renewing` and the held commands, and they may belong to a newer connection.
    const quint64 generation = st().generation;
    auto* attempt = new Attempt;
    attempt->renewal = true;
    attempt->generation = generation;
    // Proves with the device id and token, not with the ticket's secret the old connection may
    // have started from.
    attempt->id = old->deviceId;
    attempt->host = old->host;
    attempt->port = old->port;
    attempt->name = old->name;
    attempt->secret = old->deviceToken;
    // Set before the wait, so that renewConnection does not start a second renewal meanwhile.
    st().renewing = attempt;
    const bool ok = co_await runAttempt(attempt);
    if (generation != st().generation)
        co_return;
    st().renewing = nullptr;
    if (!ok) {
        AppLog::d(log_tag::kRemote, QStringLiteral("could not renew the connection to the screen"));
        // An old connection with nonces left stays in use, and its next message past kRenewAt
        // tries again. One that has used them all is closed, and the held commands go with it.
        if (old && old->sent >= RemoteClient::kMaxSeenNonces) {
            st().held.clear();
            old->socket->close(); // spent: the screen would end it at the next command
        }
        co_return;
    }
    if (old) {
        // Without its key the old socket's late frames are dropped by onFrame while it closes.
        old->key.reset();
        old->socket->close();
    }
    // The list is emptied before the loop because send() may append to it again; the commands go
    // out in the order they were given.
    for (auto& [type, data] : std::exchange(st().held, {}))
        RemoteClient::send(type, std::move(data));
}

// False when this connection cannot be renewed (no device id to prove with).
bool renewConnection(Attempt* a)
{
    if (a != st().current || a->deviceId.isEmpty())
        return false;
    // A renewal already under way counts as success: the caller may rely on it.
    if (!st().renewing)
        async::detached(renew(a));
    return true;
}

} // namespace

// ---- SavedScreen ----

QString SavedScreen::credentialKey(const QString& host, int port)
{
    // One entry per address, for example "remote_screen_token:tv:8080"; pairing with the same
    // address again overwrites it.
    return QStringLiteral("remote_screen_token:") + host + QLatin1Char(':') + QString::number(port);
}

// None when there is no usable token; throws when "port" is of another type, which loadScreens
// treats as an unreadable record.
std::optional<SavedScreen> SavedScreen::fromJson(const json& j, const std::optional<QString>& storedToken)
{
    const auto token = remote_protocol::recordToken(j, storedToken);
    if (!token)
        return std::nullopt;
    SavedScreen s;
    s.host = remote_protocol::textOf(j, "host").value_or(QString());
    if (const auto it = j.find("port"); it != j.end() && !it->is_null()) {
        if (!it->is_number())
            throw std::invalid_argument("\"port\" is not a number");
        s.port = int(it->get<double>());
    }
    s.name = remote_protocol::textOf(j, "name").value_or(QStringLiteral("Screen"));
    s.id = remote_protocol::textOf(j, "id").value_or(QString());
    s.token = *token;
    return s;
}

// The token is left out on purpose: storeScreens writes it to the credential store under
// credentialKey.
json SavedScreen::toJson() const
{
    json j = json::object();
    j["host"] = host.toStdString();
    j["port"] = port;
    j["name"] = name.toStdString();
    j["id"] = id.toStdString();
    return j;
}

// ---- RemoteClient ----

RemoteClient* RemoteClient::instance()
{
    static auto* client = new RemoteClient;
    return client;
}

QCoro::Task<bool> RemoteClient::pair(PairingTicket ticket)
{
    return connectTo(std::nullopt, ticket.host, ticket.name, ticket.port, ticket.secret);
}

QCoro::Task<bool> RemoteClient::reconnect(SavedScreen screen)
{
    return connectTo(screen.id, screen.host, screen.name, screen.port, screen.token);
}

QCoro::Task<void> RemoteClient::disconnect()
{
    // Taken out of the shared state first, so that onEnd no longer finds it as the current
    // connection when the socket closes.
    QPointer<Attempt> old = std::exchange(st().current, nullptr);
    // Raised before the renewal is failed, so renew() sees the new value whenever it resumes.
    ++st().generation;
    if (Attempt* renewing = std::exchange(st().renewing, nullptr))
        fail(renewing, RemoteFailure::none);
    // Commands meant for this screen must not reach the next one.
    st().held.clear();
    st().state = RemoteConnectionState::idle;
    st().screenName.reset();
    st().screenState = json::object();
    changed();
    Q_EMIT instance()->screenStateChanged();
    if (!old)
        co_return;
    old->key.reset();
    // The state already shows idle; only the caller waits for the socket to close, for two seconds
    // at most.
    if (old->socket->state() != QAbstractSocket::UnconnectedState) {
        async::Completion<bool> closed;
        QObject::connect(old->socket, &QWebSocket::disconnected, old, [closed]() mutable { closed.complete(true); });
        // Has no context object, so the wait ends even when the attempt is deleted before the
        // socket reports its end.
        Clock::callAfter(std::chrono::seconds(2), nullptr, [closed]() mutable { closed.complete(false); });
        old->socket->close();
        co_await closed;
    }
}

// Drops the command without a word when no screen is connected. Each one sent uses up a nonce,
// which the screen has to remember for the session.
void RemoteClient::send(const QString& type, json data)
{
    Attempt* a = st().current;
    if (!a || !a->key)
        return;
    // At the cap the command waits for the renewed connection. It is lost when no renewal is
    // possible or kMaxHeldCommands are waiting already.
    if (a->sent >= kMaxSeenNonces) {
        // The screen would end this session at this command: it waits for the new one.
        if (renewConnection(a) && st().held.size() < kMaxHeldCommands)
            st().held.append({type, std::move(data)});
        return;
    }
    try {
        RemoteMessage m{type, std::move(data)};
        a->socket->sendTextMessage(remote_protocol::dump(remote_crypto::seal(*a->key, m.encode()).toJson()));
        ++a->sent;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kRemote, QStringLiteral("send failed: ") + QString::fromUtf8(e.what()));
    }
    // Sending continues on this session while the new one is set up.
    if (a->sent >= kRenewAt)
        renewConnection(a);
}

void RemoteClient::sendText(const QString& text) { send(QStringLiteral("text"), {{"text", text.toStdString()}}); }

void RemoteClient::sendPlaylist(const QString& url, const std::optional<QString>& username,
                                const std::optional<QString>& password)
{
    json data = json::object();
    data["url"] = url.toStdString();
    // An absent value leaves its key out, while an empty one is sent as empty text.
    if (username)
        data["username"] = username->toStdString();
    if (password)
        data["password"] = password->toStdString();
    send(QStringLiteral("playlist"), std::move(data));
}

QCoro::Task<QList<SavedScreen>> RemoteClient::savedScreens()
{
    std::optional<QList<SavedScreen>> screens = co_await loadScreens();
    // An unreadable store looks like an empty list here, so this result must not be used as a base
    // for saving.
    co_return screens.value_or(QList<SavedScreen>());
}

QCoro::Task<void> RemoteClient::forgetScreen(SavedScreen screen)
{
    std::optional<QList<SavedScreen>> screens = co_await loadScreens();
    if (!screens)
        co_return; // said in the log; the entry stays for a later try
    QList<SavedScreen> removed;
    // Backwards, because takeAt() moves the later entries down.
    for (qsizetype i = screens->size() - 1; i >= 0; --i) {
        if ((*screens)[i].host == screen.host && (*screens)[i].port == screen.port)
            removed.append(screens->takeAt(i));
    }
    // Even without a matching record the screen's credential entry is removed.
    if (removed.isEmpty())
        removed.append(screen);
    co_await storeScreens(*screens, removed);
}

RemoteConnectionState RemoteClient::state() { return st().state; }
RemoteFailure RemoteClient::failure() { return st().failure; }
std::optional<QString> RemoteClient::screenName() { return st().screenName; }
json RemoteClient::screenState() { return st().screenState; }

bool RemoteClient::pairingSaved() { return st().pairingSaved; }

bool RemoteClient::isConnected() { return st().current && st().state == RemoteConnectionState::connected; }

bool RemoteClient::isScreenPlaying()
{
    // Anything but a boolean true, a missing key included, counts as not playing.
    const auto it = st().screenState.find("playing");
    return it != st().screenState.end() && it->is_boolean() && it->get<bool>();
}

QString RemoteClient::nowPlaying() { return remote_protocol::textOf(st().screenState, "title").value_or(QString()); }

QString RemoteClient::clientId()
{
    const QString key = pref::kRemoteClientId;
    const QString stored = Preferences::getString(key).value_or(QString());
    // A shorter value is replaced. A new id passes this check: 12 random bytes give 16 base64
    // characters.
    if (stored.size() >= 12)
        return stored;
    const QString made = remote_crypto::b64(remote_crypto::randomBytes(12));
    // Empty when it could not be stored, as each call would otherwise report a different id.
    return Preferences::setString(key, made) ? made : QString();
}

QString RemoteClient::deviceLabel() { return QStringLiteral("PC"); }

void RemoteClient::resetForTests()
{
    // Cleared before the abort, so onEnd does not take this for the end of the current connection.
    // The fields are reset last, after any change the aborts cause.
    if (Attempt* a = std::exchange(st().current, nullptr))
        a->socket->abort();
    ++st().generation;
    if (Attempt* a = std::exchange(st().renewing, nullptr))
        a->socket->abort();
    st().held.clear();
    st().pairingSaved = true;
    st().state = RemoteConnectionState::idle;
    st().failure = RemoteFailure::none;
    st().screenName.reset();
    st().screenState = json::object();
}
