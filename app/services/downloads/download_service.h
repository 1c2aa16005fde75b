// The download manager ("recording" to users): saved titles, their transfers and their expiry.
#pragma once

#include "download_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// The broadcast stream of every transfer's events: a listener connects to published() and
// disconnects to stop; it receives only what is published while connected. Events arrive from
// the event loop, after the call that published them has returned, in the order published.
class DownloadProgressStream : public QObject {
    Q_OBJECT
public:
    void publish(const DownloadProgress& event);
Q_SIGNALS:
    void published(const DownloadProgress& event);
    void jobLeft(const QString& id); // a job left the table (its attempt loop ended, or it was dropped queued)
};

// At most two transfers at a time; everything runs on the event loop. The persisted list
// ("downloads_metadata") is read and written whole under one lock; source URLs rest there with
// the password placeholder and come back restored.
class DownloadService {
public:
    static QString idFromUrl(const QString& url); // 16 lower-case hex digits of the URL's MD5
    // "host:port" of the connectivity probe ("download_probe_address"), a public DNS resolver by
    // default; the connection diagnostics probe the same address.
    static std::pair<QString, quint16> probeAddress();

    static QCoro::Task<QList<DownloadItem>> getDownloads(); // newest first, paths in today's folder
    static QCoro::Task<std::optional<DownloadItem>> getDownloadByUrl(QString url); // complete, unexpired
    static QCoro::Task<bool> isDownloaded(QString sourceUrl);
    static bool isActiveDownload(const QString& id); // queued or holding a slot
    static int activeCount();
    static int transferringCount();

    static QCoro::Task<qint64> getStorageUsed();
    static QCoro::Task<double> getStorageLimitGb();
    static QCoro::Task<qint64> getStorageLimitBytes();
    static QCoro::Task<int> getExpiryHours();
    static QCoro::Task<bool> hasShownDisclaimer();
    static QCoro::Task<void> markDisclaimerShown();

    // Drops expired and unplayable saved items and settles the ones an earlier run left;
    // answers the number of expired items removed.
    static QCoro::Task<int> cleanExpired();

    // Refusals fail with "Exception: " and the reason. Gives the download id.
    static QCoro::Task<QString> startDownload(QString icon, QString title, QString type, QString url);
    static QCoro::Task<void> pauseDownload(QString id);
    static QCoro::Task<void> resumeDownload(DownloadItem item);
    static void cancelDownload(const QString& id);
    static QCoro::Task<void> deleteDownload(QString id);
    static QCoro::Task<void> deleteAll();
    // Both check the refusals first: a refused one leaves the item as it was.
    static QCoro::Task<QString> retryDownload(DownloadItem item);
    static QCoro::Task<QString> restartDownload(DownloadItem item); // the same title again from 0

    static DownloadProgressStream* progressStream();

    // Tests: the head and silence limits of every request (25 s each).
    static void setTimeLimits(std::chrono::milliseconds head, std::chrono::milliseconds idle);
};
