// The download manager ("recording" to users): saved titles, their transfers and their expiry.
#pragma once

#include <QCoroTask>
#include <QString>

// Until downloads land, nothing is saved or transferring. The transfer operations, DownloadItem,
// DownloadProgress and the progress stream come with them.
class DownloadService {
public:
    static QCoro::Task<int> cleanExpired(); // the number of expired items removed
    static QString idFromUrl(const QString& url); // 16 lower-case hex digits of the URL's MD5
    static bool isActiveDownload(const QString& id);
    static QCoro::Task<bool> isDownloaded(QString sourceUrl);
    static QCoro::Task<bool> hasShownDisclaimer();
    static QCoro::Task<void> markDisclaimerShown();
};
