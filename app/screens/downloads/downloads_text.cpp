/*
 * Formats sizes, speeds and remaining times for the saved-content rows and joins them into the
 * line under a running transfer.
 */
#include "downloads_text.h"

#include "services/downloads/download_item.h"

#include <QStringList>

#include <cmath>

namespace downloads_text {

QString formatBytes(qint64 n)
{
    if (n < 1'048'576)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n > 1'073'741'823)
        return QString::number(double(n) / 1'073'741'824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(n) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

QString formatEta(qint64 s)
{
    if (s < 60)
        return QString::number(s) + QStringLiteral("s");
    // Under an hour, minutes round up so that the time left is not understated: 61 s gives (61 +
    // 59) / 60 = "2m".
    if (s < 3600)
        return QString::number((s + 59) / 60) + QStringLiteral("m");
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number(std::lround(double(s % 3600) / 60.0)) +
           QStringLiteral("m");
}

QString speed(double bytesPerSecond)
{
    return QString::number(bytesPerSecond / 1'048'576.0, 'f', 1) + QStringLiteral(" MB/s");
}

QString downloadingLine(const QString& waiting, const DownloadProgress* latest, double bytesPerSecond)
{
    // A waiting text wins over older figures still held in latest.
    if (!waiting.isEmpty())
        return waiting;
    if (!latest)
        return QStringLiteral("Starting recording…");
    QStringList pieces;
    // A total below 1 means the size is unknown, which leaves out the percentage and time left.
    if (latest->total < 1)
        pieces << QStringLiteral("Recording… ") + formatBytes(latest->received) + QStringLiteral(" (size unknown)");
    else
        pieces << QStringLiteral("Recording… ") + QString::number(latest->fraction() * 100.0, 'f', 0) +
                      QStringLiteral("% of ") + formatBytes(latest->total);
    if (bytesPerSecond > 0)
        pieces << speed(bytesPerSecond);
    // At 20,480 bytes a second or slower no time is given. With 350 MB left at 1.5 MB/s, 233 s
    // becomes "~4m left".
    if (latest->total > 0 && bytesPerSecond > 20'480)
        pieces << QStringLiteral("~") +
                      formatEta(std::llround(double(latest->total - latest->received) / bytesPerSecond)) +
                      QStringLiteral(" left");
    return pieces.join(QStringLiteral(" · "));
}

} // namespace downloads_text
