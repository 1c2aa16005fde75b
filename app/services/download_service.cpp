#include "download_service.h"

#include <QCryptographicHash>

QCoro::Task<int> DownloadService::cleanExpired() { co_return 0; }

QString DownloadService::idFromUrl(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

bool DownloadService::isActiveDownload(const QString&) { return false; }
QCoro::Task<bool> DownloadService::isDownloaded(QString) { co_return false; }
QCoro::Task<bool> DownloadService::hasShownDisclaimer() { co_return false; }
QCoro::Task<void> DownloadService::markDisclaimerShown() { co_return; }

DownloadProgressStream* DownloadService::progressStream()
{
    static auto* s = new DownloadProgressStream;
    return s;
}
