// DlnaService::discover: the SSDP search and the reading of every description that answered.
#include "dlna_service.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/http_client.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "dlna_description.h"

#include <QNetworkDatagram>
#include <QSet>
#include <QUdpSocket>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kListen = 4s;
// The searches go out a second time half a second into the window, since a UDP datagram can be
// lost without notice.
constexpr auto kResend = 500ms;
// Together with kMaxLocations this bounds the reading: at most 32 × 4 s = 128 s after the window
// has closed.
constexpr auto kDescriptionDeadline = 4s;
constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
// Each description may take its 4 s, one after the other: a flood of answers must not make the
// search last for minutes.
constexpr int kMaxLocations = 32;

// Sends both searches; false (with the reason) when one could not go out.
bool sendSearches(QUdpSocket& socket, const QHostAddress& group, quint16 port, QString* error)
{
    for (const QByteArray& message : dlna_description::searchMessages()) {
        // writeDatagram gives -1 on failure, so comparing with the full size catches that as well
        // as a short send. Once one message has failed, the next is not tried.
        if (socket.writeDatagram(message, group, port) != message.size()) {
            *error = socket.errorString();
            return false;
        }
    }
    return true;
}

// The LOCATION values collected in the 4 s window, each once, in the order first received.
QCoro::Task<QStringList> listen()
{
    QStringList found;
    const QHostAddress group(DlnaService::ssdpGroup());
    const quint16 port = DlnaService::ssdpPort();
    auto socket = std::make_unique<QUdpSocket>();
    QString error;
    // Each step runs only if the one before it passed, and a non-empty error stands for the
    // failure of any of them. It is logged and the empty list returned, so discover() meets no
    // exception.
    if (group.isNull())
        error = QStringLiteral("invalid SSDP address ") + DlnaService::ssdpGroup();
    else if (!socket->bind(QHostAddress::AnyIPv4, 0))
        error = socket->errorString();
    else
        sendSearches(*socket, group, port, &error);
    if (!error.isEmpty()) {
        AppLog::d(log_tag::kDlna, QStringLiteral("discovery error: ") + error);
        co_return found;
    }

    // Holds the refused values too, while found has just those to follow. A refused LOCATION that
    // comes again is thus dropped without a second log line.
    QSet<QString> seen;
    bool capped = false;
    async::Completion<bool> window;
    // The handler writes to this coroutine's locals by reference. They stay alive while datagrams
    // come in because the coroutine is suspended at the wait below.
    QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(), [&] {
        // Drained in a loop, as Qt holds back further readyRead signals while a datagram is left
        // pending.
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = socket->receiveDatagram();
            for (const QString& location : dlna_description::locations(d.data())) {
                if (seen.contains(location))
                    continue;
                // Counts the values to follow, not the refused ones. Past the cap a new value is
                // not put in seen either, and capped keeps the log to one line.
                if (found.size() >= kMaxLocations) {
                    if (!capped)
                        AppLog::d(
                            log_tag::kDlna,
                            QStringLiteral("more than %1 LOCATIONs: the rest are not followed").arg(kMaxLocations));
                    capped = true;
                    continue;
                }
                seen.insert(location);
                // A device may only point at itself: anything else would make us fetch for a stranger.
                if (!dlna_description::isFollowable(location, d.senderAddress())) {
                    AppLog::d(log_tag::kDlna,
                              QStringLiteral("ignored LOCATION %1 from %2: not http(s) on the answering host")
                                  .arg(location, d.senderAddress().toString()));
                    continue;
                }
                found.append(location);
            }
        }
    });
    // A socket error ends the window early; what was found up to then is still returned.
    QObject::connect(socket.get(), &QUdpSocket::errorOccurred, socket.get(), [&] {
        AppLog::d(log_tag::kDlna, QStringLiteral("discovery error: ") + socket->errorString());
        window.complete(false);
    });
    QUdpSocket* raw = socket.get();
    Clock::callAfter(kResend, raw, [raw, group, port] {
        QString ignored;
        sendSearches(*raw, group, port, &ignored);
    });
    Clock::callAfter(kListen, raw, [window]() mutable { window.complete(true); });
    co_await window;
    socket->close();
    co_return found;
}

} // namespace

QString DlnaService::ssdpGroup() { return Preferences::getString(pref::kDlnaGroup).value_or(pref::kDlnaGroupDefault); }

quint16 DlnaService::ssdpPort()
{
    const qint64 port = Preferences::getInt(pref::kDlnaPort).value_or(pref::kDlnaPortDefault);
    // A stored port outside 1 to 65535 falls back to 1900, the SSDP port. A bare cast would wrap:
    // 70000 would turn into 4464.
    return port > 0 && port < 65536 ? quint16(port) : quint16(1900);
}

namespace dlna_discovery {

QCoro::Task<QList<DlnaDevice>> discover()
{
    QList<DlnaDevice> out;
    const QStringList locations = co_await listen();
    // Several LOCATIONs may lead to the same renderer. The control URL tells them apart, and the
    // first description read wins.
    QSet<QString> controls;
    for (const QString& location : locations) {
        HttpRequest req;
        req.url = QUrl(location);
        req.deadline = kDescriptionDeadline;
        req.maxRedirects = 0; // a description elsewhere than where the device said is not read
        req.maxBodyBytes = kMaxDescriptionBytes;
        const HttpResponse r = co_await HttpClient::send(std::move(req));
        if (!r.ok()) {
            AppLog::d(log_tag::kDlna, QStringLiteral("failed to read %1: %2").arg(location, r.errorText));
            continue;
        }
        // Passed over without a log line, unlike an exchange that failed.
        if (r.status != 200)
            continue;
        const auto reading = dlna_description::read(dlna_description::decode(r.body, r.contentType()), QUrl(location));
        if (!reading.error.isEmpty()) {
            AppLog::d(log_tag::kDlna, QStringLiteral("failed to read %1: %2").arg(location, reading.error));
            continue;
        }
        // There is no continue here: whether the description is used depends on the device check
        // that follows.
        if (!reading.skipped.isEmpty())
            AppLog::d(log_tag::kDlna, QStringLiteral("skipped %1: %2").arg(location, reading.skipped));
        if (!reading.device || controls.contains(reading.device->controlUrl))
            continue;
        controls.insert(reading.device->controlUrl);
        out.append(*reading.device);
        AppLog::d(log_tag::kDlna,
                  QStringLiteral("found \"%1\" control=%2").arg(reading.device->name, reading.device->controlUrl));
    }
    co_return out;
}

} // namespace dlna_discovery
