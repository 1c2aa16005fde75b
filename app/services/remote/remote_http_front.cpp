#include "remote_http_front.h"

#include "base/clock.h"
#include "remote_admission.h"
#include "remote_protocol.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& type, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 " + status + "\r\n";
    if (!type.isEmpty())
        head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

// Peeked, not read: an upgrade goes to the WebSocket server, which reads the head itself.
void onRequestData(QTcpSocket* socket, const RemoteHttpFront::Upgrade& upgrade)
{
    const QByteArray head = socket->peek(RemoteHttpFront::kMaxHeadBytes + 4);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > RemoteHttpFront::kMaxHeadBytes)
            answer(socket, "431 Request Header Fields Too Large", {}, {});
        return;
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const remote_protocol::RequestHead request = remote_protocol::readRequestHead(head.left(end));
    if (request.path == "/health") {
        answer(socket, "200 OK", "application/json; charset=utf-8",
               remote_protocol::dump(remote_protocol::health()).toUtf8());
        return;
    }
    if (request.upgrade && request.origin) {
        // A web page in a browser on the network: our phones send no Origin.
        answer(socket, "403 Forbidden", {}, {});
        return;
    }
    if (request.upgrade && upgrade(socket))
        return;
    answer(socket, "404 Not Found", {}, {});
}

void onNewConnection(QTcpServer* server, const RemoteHttpFront::Upgrade& upgrade)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (!RemoteAdmission::enter(socket)) {
            socket->abort(); // its descriptor goes at once, not at the next turn of the loop
            socket->deleteLater();
            continue;
        }
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, upgrade] { onRequestData(socket, upgrade); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        Clock::callAfter(RemoteHttpFront::kHeadDeadline, socket, [guard] {
            // still ours (not upgraded) and no full head yet
            if (guard && guard->parent())
                guard->abort();
        });
    }
}

} // namespace

void RemoteHttpFront::serve(QTcpServer* server, Upgrade upgrade)
{
    QObject::connect(server, &QTcpServer::newConnection, server,
                     [server, upgrade = std::move(upgrade)] { onNewConnection(server, upgrade); });
}
