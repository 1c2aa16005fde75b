// The host's port as plain HTTP sees it: every connection takes an admission slot and has a few
// seconds to send its head, which is only peeked at. "/health" is answered, an upgrade from a
// browser page refused, and any other upgrade handed on to the WebSocket side.
#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;

class RemoteHttpFront {
public:
    static constexpr qint64 kMaxHeadBytes = 8 * 1024;
    static constexpr std::chrono::seconds kHeadDeadline{5};

    // Takes over a socket whose head asks for an upgrade; false leaves it to a 404.
    using Upgrade = std::function<bool(QTcpSocket*)>;
    static void serve(QTcpServer* server, Upgrade upgrade);
};
