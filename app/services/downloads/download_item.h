// One saved (or saving) title and one event of a transfer, as every screen that shows recordings reads them.
#pragma once

#include "models/json_fields.h"
#include "models/read_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct DownloadItem {
    QString id; // the download id: 16 hex digits of the MD5 of the URL as played
    QString title;
    QString localPath; // the finished file; the partial one is this + ".part"
    QString icon;
    QString type; // "movie" or "series"
    std::optional<QString> sourceUrl;
    qint64 sizeBytes = 0;
    QDateTime downloadedAt;
    QDateTime expiresAt;
    QString status = QStringLiteral("complete"); // "queued", "downloading", "paused", "complete", "failed"
    QString error;

    bool isComplete() const { return status == QLatin1String("complete"); }
    bool isExpired() const;
    bool isFailed() const { return status == QLatin1String("failed"); }
    bool isPaused() const { return status == QLatin1String("paused"); }
    QString expiryCountdown() const; // "Expired", "45m left", "2h 5m left"
    QString sizeStr() const;         // "512 B", "1.5 KB", "700.0 MB", "1.25 GB"
    QString url() const { return sourceUrl.value_or(QString()); }

    struct Changes {
        std::optional<QString> localPath;
        std::optional<qint64> sizeBytes;
        std::optional<QDateTime> expiresAt;
        std::optional<QString> status;
        std::optional<QString> error;
    };
    DownloadItem copyWith(const Changes& changes) const;

    // Absent fields take their defaults, dates that cannot be read the current time; a field of
    // the wrong type fails.
    static ReadResult<DownloadItem> fromJson(const JsonFields::Json& json);
    JsonFields::Json toJson() const; // the eleven keys in field order, dates local without a zone
};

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
