// The persisted list of saved titles ("downloads_metadata"), their folder and their files.
#pragma once

#include "download_item.h"
#include "services/user/stored_url.h"

#include "base/serial_queue.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace download_store {

// Source URLs rest with the password placeholder; `items` hold that stored form.
struct List {
    QList<stored_url::Account> accounts;
    QList<DownloadItem> items;

    QString stored(const QString& url) const { return stored_url::toStored(url, accounts); }
    QString restored(const QString& url) const { return stored_url::restore(url, accounts); }
};

// Every read-change-write of the list holds a turn of this, from the read to the write.
async::SerialQueue& lock();

// The list as stored (throws on a damaged list, leaving it alone). Without accounts, URLs are
// neither converted nor comparable with played ones: enough for status changes.
QList<DownloadItem> read();
void write(const QList<DownloadItem>& items);
// With the accounts, older plain URLs converted to the stored form.
QCoro::Task<List> load();

// One read-change-write of the list as read() gives it, under the lock.
template <typename Change>
QCoro::Task<void> change(Change edit)
{
    auto turn = co_await lock().turn();
    QList<DownloadItem> items = read();
    edit(items);
    write(items);
}
QCoro::Task<void> drop(QString id); // the item of `id` leaves the list

QString folder(); // documents + "/timeshift_downloads", created on first use; throws when it cannot be
QString rebased(const QString& storedPath); // the stored path's file name inside today's folder
QString extensionOf(const QString& url); // "mkv", or "mp4" when the last segment has no dot
QString partPath(const QString& localPath);  // + ".part"
// Beside a ".part" whose parts are not all in: its bytes have holes, so it is never resumed or
// taken as finished.
QString holesPath(const QString& localPath); // + ".part.holes"

// The finished file, the partial one and its holes marker; failures ignored.
void removeFiles(const QString& localPath);
void removePartial(const QString& localPath); // the partial file and its holes marker only
// The first bytes are not an error page, a JSON answer or a playlist; any error answers false.
bool looksLikeMedia(const QString& file);

qint64 fileSize(const QString& path); // 0 when there is none

qint64 storageLimitBytes();
double storageLimitGb();
int expiryHours();

} // namespace download_store
