/*
 * Answers the download calls without moving any data: ids come from the URL alone, and the item
 * queries report nothing saved or active. A start is refused when its URL looks like a live
 * stream. What outlasts a call is the disclaimer flag in the preferences and one shared progress
 * stream.
 */
#include "download_service.h"

#include "preferences.h"

#include <QCryptographicHash>
#include <QUrl>

#include <stdexcept>

QCoro::Task<int> DownloadService::cleanExpired() { co_return 0; }

QString DownloadService::idFromUrl(const QString& url)
{
    // The id is a pure function of the URL text, so a changed query string gives another id.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

bool DownloadService::isActiveDownload(const QString&) { return false; }
QCoro::Task<bool> DownloadService::isDownloaded(QString) { co_return false; }
QCoro::Task<bool> DownloadService::hasShownDisclaimer()
{
    co_return Preferences::getBool(QStringLiteral("download_disclaimer_shown")).value_or(false);
}

QCoro::Task<void> DownloadService::markDisclaimerShown()
{
    Preferences::setBool(QStringLiteral("download_disclaimer_shown"), true);
    co_return;
}

QCoro::Task<QString> DownloadService::startDownload(DownloadRequest request)
{
    const QString path = QUrl(request.url).path();
    // The suffix is tested on the path alone, so "/a/index.m3u8?x=1" is still refused.
    if (path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive) || request.url.contains(QLatin1String("/live/")))
        throw std::runtime_error("This stream is a live playlist and cannot be saved for offline viewing.");
    co_return idFromUrl(request.url);
}

QCoro::Task<void> DownloadService::pauseDownload(QString) { co_return; }
void DownloadService::cancelDownload(const QString&) {}
QCoro::Task<QString> DownloadService::restartDownload(DownloadItem item)
{
    co_return idFromUrl(item.sourceUrl.value_or(QString()));
}
QCoro::Task<QList<DownloadItem>> DownloadService::getDownloads() { co_return QList<DownloadItem>{}; }

DownloadProgressStream* DownloadService::progressStream()
{
    // Made on the first call and never deleted, so the pointer stays valid for listeners.
    static auto* s = new DownloadProgressStream;
    return s;
}
