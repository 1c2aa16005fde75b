// The download manager ("recording" to users): saved titles, their transfers and their expiry.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QList>
#include <QString>

#include <optional>

// One event of a transfer, keyed by the download id.
struct DownloadProgress {
    QString id;
    qint64 received = 0;
    qint64 total = 0; // 0 when the size was not given
    bool done = false;
    bool failed = false; // a cancel is published as failed without an error
    bool paused = false;
    std::optional<QString> error;
    std::optional<QString> message; // a waiting or retry note, shown instead of progress
    double fraction() const { return total < 1 ? 0.0 : qBound(0.0, double(received) / double(total), 1.0); }
};

// The broadcast stream of every transfer's events: a listener connects to published() and
// disconnects to stop; it receives only what is published while connected.
class DownloadProgressStream : public QObject {
    Q_OBJECT
public:
    void publish(const DownloadProgress& event) { Q_EMIT published(event); }
Q_SIGNALS:
    void published(const DownloadProgress& event);
};

// One saved title, as the screens that start or follow recordings read it.
struct DownloadItem {
    QString id;
    std::optional<QString> sourceUrl;
    QString title;
    QString type; // "movie" or "series"
    QString icon;
    QString status; // "queued", "downloading", "paused", "complete" or "failed"
};

// Until the download manager lands, items live in memory only and no transfer runs: a started
// recording stays queued, events come only from pause (and from whoever publishes), and the items
// follow every published event.
class DownloadService {
public:
    static QCoro::Task<int> cleanExpired(); // the number of expired items removed
    static QString idFromUrl(const QString& url); // 16 lower-case hex digits of the URL's MD5
    static bool isActiveDownload(const QString& id);
    static QCoro::Task<bool> isDownloaded(QString sourceUrl);
    static QCoro::Task<bool> hasShownDisclaimer();
    static QCoro::Task<void> markDisclaimerShown();
    // Refusals fail with "Exception: " and the reason. Gives the download id.
    static QCoro::Task<QString> startDownload(QString icon, QString title, QString type, QString url);
    static QCoro::Task<void> pauseDownload(QString id);
    static QCoro::Task<void> resumeDownload(DownloadItem item);
    static void cancelDownload(const QString& id);
    static QCoro::Task<QString> restartDownload(DownloadItem item); // the same title again from 0
    static QCoro::Task<QList<DownloadItem>> getDownloads(); // newest first
    static DownloadProgressStream* progressStream();
};
