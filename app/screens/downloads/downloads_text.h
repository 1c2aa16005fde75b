// The saved-content screen's texts for sizes, times and running transfers.
#pragma once

#include <QString>

struct DownloadProgress;

namespace downloads_text {

QString formatBytes(qint64 bytes); // "512.0 KB", "700.0 MB", "1.25 GB"
QString formatEta(qint64 seconds); // "45s", "2m", "1h 1m"
QString speed(double bytesPerSecond); // "1.5 MB/s"
// The line under a running transfer: the waiting text, "Starting recording…", or the
// percentage, speed and time left joined with " · ".
QString downloadingLine(const QString& waiting, const DownloadProgress* latest, double bytesPerSecond);

} // namespace downloads_text
