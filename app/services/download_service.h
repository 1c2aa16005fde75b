// The download manager ("recording" to users): saved titles, their transfers and their expiry.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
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

// One saved title; callers hand it back whole to resume or restart it.
struct DownloadItem {
    QString id;
    std::optional<QString> sourceUrl;
    QString status; // "queued", "downloading", "paused", "complete" or "failed"
};

// What startDownload is given.
struct DownloadRequest {
    QString icon; // may be empty
    QString title;
    QString type; // "movie" or "series"
    QString url;  // the source stream URL
};

// Until downloads land, nothing is saved or transferring: a start that passes the checks known
// without a transfer gives its id and nothing more. The transfers come with the download manager.
class DownloadService {
public:
    static QCoro::Task<int> cleanExpired(); // the number of expired items removed
    static QString idFromUrl(const QString& url); // 16 lower-case hex digits of the URL's MD5
    static bool isActiveDownload(const QString& id);
    static QCoro::Task<bool> isDownloaded(QString sourceUrl);
    static QCoro::Task<bool> hasShownDisclaimer();
    static QCoro::Task<void> markDisclaimerShown();
    // Gives the download id; fails (std::runtime_error with the text to show) when refused.
    static QCoro::Task<QString> startDownload(DownloadRequest request);
    static QCoro::Task<void> pauseDownload(QString id);
    static void cancelDownload(const QString& id);
    static QCoro::Task<QString> restartDownload(DownloadItem item);
    static QCoro::Task<QList<DownloadItem>> getDownloads(); // newest first
    static DownloadProgressStream* progressStream();
};
