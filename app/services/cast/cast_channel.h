// One connection to a Cast receiver: TLS, framing, the virtual connection to the receiver and to
// the launched media application, heartbeat and request ids. The sender speaks through it.
#pragma once

#include "cast_frame.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

class QSslSocket;
class ClockTimer;

namespace cast_ns {
inline constexpr auto kConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr auto kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr auto kReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr auto kMedia = "urn:x-cast:com.google.cast.media";
} // namespace cast_ns

class CastChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Connecting, Connected, Closed };
    using Json = nlohmann::ordered_json;

    static constexpr auto kMediaAppId = "CC1AD845"; // the published default media receiver
    static constexpr int kMaxSourceId = 99999;      // ids are "client-0" to "client-99998"

    explicit CastChannel(QObject* parent = nullptr);
    ~CastChannel() override;

    // TLS to host:port within 10 s, the receiver's certificate taken as presented (receivers are
    // self-signed), then CONNECT to "receiver-0". Throws the reason when it cannot.
    QCoro::Task<> open(QString host, quint16 port);
    // Sends `payload` with "requestId" appended: a media message to the launched application
    // (nothing before it is known), any other to the receiver, "receiver-0".
    void send(const char* ns, Json payload);
    // CLOSE, the bytes flushed, the connection ended. Never throws.
    QCoro::Task<> close();

    QString sourceId() const { return sourceId_; }
    QString transportId() const { return transportId_; }
    QString sessionId() const { return sessionId_; } // of the launched application; STOP names it
    State state() const { return state_; }
    static QString stateName(State state);

    // Every payload that the channel does not answer itself, RECEIVER_STATUS included.
    std::function<void(const QString& source, const QString& ns, const Json& payload)> onMessage;
    std::function<void(State)> onStateChanged;

    // A source id below kMaxSourceId that no other channel of the process holds, drawn from `draw`
    // (which gives 0 to kMaxSourceId - 1) until it is free.
    static int drawSourceId(const std::function<int()>& draw);

private:
    void onReadable();
    void handle(const CastFrame& frame);
    void setState(State state);
    void shutDown(const QString& why);
    void write(const QString& destination, const char* ns, Json payload);

    QPointer<QSslSocket> socket_;
    ClockTimer* heartbeat_ = nullptr;
    ClockTimer* silence_ = nullptr;
    cast_frame::Reader reader_;
    QString sourceId_;
    int sourceNumber_ = -1;
    QString transportId_;
    QString sessionId_;
    qint64 requestId_ = 0;
    State state_ = State::Connecting;
};
