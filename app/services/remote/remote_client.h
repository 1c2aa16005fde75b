// The phone's end of the phone remote: pairs from a ticket, reconnects to saved screens, seals and
// sends commands, and keeps the last state the screen pushed.
#pragma once

#include "pairing_ticket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

enum class RemoteConnectionState { idle, pairing, connecting, connected, failed };
enum class RemoteFailure { none, unreachable, screenNotPairing, rejected, impostor, timeout };

// One screen this phone paired with. Its token lives in the credential store, never in the record.
struct SavedScreen {
    QString host;
    int port = 47654;
    QString name = QStringLiteral("Screen");
    QString id;
    QByteArray token;

    // None without a token that decodes; throws std::invalid_argument when "port" or "token"
    // holds another JSON type.
    static std::optional<SavedScreen> fromJson(const nlohmann::ordered_json& json,
                                               const std::optional<QString>& storedToken);
    nlohmann::ordered_json toJson() const; // "host", "port", "name", "id"
    static QString credentialKey(const QString& host, int port);
};

// One connection at most; it outlives the remote-control screen.
class RemoteClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kConnectTimeout{8};
    static constexpr std::chrono::seconds kHelloTimeout{8};
    static constexpr qint64 kMaxFrameBytes = 64 * 1024;
    static constexpr int kMaxSeenNonces = 4096; // per session, as the screen counts them too
    // A fresh connection is made this many nonces before the cap, so it is ready in time.
    static constexpr int kRenewAt = kMaxSeenNonces - 256;
    static constexpr int kMaxHeldCommands = 64;

    static RemoteClient* instance(); // for its signals

    static QCoro::Task<bool> pair(PairingTicket ticket);
    static QCoro::Task<bool> reconnect(SavedScreen screen);
    static QCoro::Task<void> disconnect();

    // Nothing without an admitted connection; a failure is logged.
    static void send(const QString& type, nlohmann::ordered_json data = nlohmann::ordered_json::object());
    static void sendText(const QString& text);
    static void sendPlaylist(const QString& url, const std::optional<QString>& username,
                             const std::optional<QString>& password);

    static QCoro::Task<QList<SavedScreen>> savedScreens();
    static QCoro::Task<void> forgetScreen(SavedScreen screen);

    static RemoteConnectionState state();
    static RemoteFailure failure();
    static std::optional<QString> screenName();
    static nlohmann::ordered_json screenState();
    static bool isConnected();
    // False when the last first pairing could not be saved here: it works until the app ends.
    static bool pairingSaved();
    static bool isScreenPlaying();
    static QString nowPlaying();

    static QString clientId();
    static QString deviceLabel(); // "PC": the kind of device this build runs on

    static void resetForTests();

Q_SIGNALS:
    void stateChanged();       // state, failure or screen name
    void screenStateChanged(); // a new "state" from the screen

private:
    RemoteClient() = default;
};
