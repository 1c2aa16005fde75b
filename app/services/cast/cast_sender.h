// The built-in Cast transport: finds receivers with a one-shot mDNS query, launches the default
// media receiver on one over a CastChannel and loads the provider's URL there.
#pragma once

#include "cast_channel.h"
#include "cast_service.h"
#include "mdns_query.h"

#include <QPointer>

#include <chrono>
#include <optional>

class CastSender : public CastTransport {
public:
    static constexpr auto kServiceType = "_googlecast._tcp.local";

    CastSender();
    ~CastSender() override;

    QCoro::Task<QList<CastDevice>> discover() override;
    QCoro::Task<CastSession> castUrl(CastDevice device, QString image, bool live, QString title, QString url,
                                     double startSec) override;
    QCoro::Task<> recast(QString image, bool live, QString title, QString url) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(qint64 ms) override;
    QCoro::Task<> stop() override;

    std::optional<qint64> mediaSessionId() const { return mediaSessionId_; }
    CastChannel* channel() const { return channel_; }

    static QString contentType(const QString& url);
    // Resolved services as devices, in the order given, a repeated service name dropped.
    static QList<CastDevice> devicesFrom(const QList<mdns::Service>& services);
    // "md - fn" where the TXT record has them; else the service name.
    static QString displayName(const QString& serviceName, const QString& md, const QString& fn);
    static CastChannel::Json loadPayload(const QString& image, bool live, const QString& title, const QString& url,
                                         const CastChannel::Json& position);

private:
    void listen(CastChannel* channel);
    void mediaCmd(CastChannel::Json command);
    void forget();

    QPointer<CastChannel> channel_;
    std::optional<CastChannel::Json> pendingLoad_; // until the media application is up
    std::optional<qint64> mediaSessionId_;
    quint64 generation_ = 0; // of castUrl calls: a later one supersedes one still connecting
    std::chrono::milliseconds window_{5000};
};
