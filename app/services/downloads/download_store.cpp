/*
 * Stores the list of saved titles in the preferences and maps each title to its files on disk.
 * read() and write() handle the whole list and take no lock themselves, so a caller that reads,
 * changes and writes must hold lock() throughout. A title has up to three files: the finished one,
 * a .part and a .part.holes, all named from one local path.
 */
#include "download_store.h"

#include "base/pref_keys.h"
#include "services/user/preference_list.h"

#include "base/app_paths.h"
#include "base/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace download_store {

namespace {

struct FolderState {
    QString path;
};

FolderState& folderState()
{
    static auto* s = new FolderState;
    return *s;
}
} // namespace

async::SerialQueue& lock()
{
    static auto* q = new async::SerialQueue;
    return *q;
}

QList<DownloadItem> read() { return preference_list::read<DownloadItem>(pref::kDownloads); }

void write(const QList<DownloadItem>& items) { preference_list::write(pref::kDownloads, items); }

QCoro::Task<List> load()
{
    List list;
    // Awaited before the list is read, so the list is not older than this wait.
    list.accounts = co_await stored_url::accounts();
    list.items = read();
    // Brings URLs into stored form, so that later comparisons and writes see one form.
    for (DownloadItem& item : list.items)
        item.sourceUrl = list.stored(item.url());
    co_return list;
}

QCoro::Task<void> drop(QString id)
{
    co_await change(
        [&](QList<DownloadItem>& items) { items.removeIf([&](const DownloadItem& d) { return d.id == id; }); });
}

QString folder()
{
    FolderState& s = folderState();
    // The remembered folder is checked each time, so one deleted while running is created again.
    if (!s.path.isEmpty() && QFileInfo(s.path).isDir())
        return s.path;
    const QString docs = AppPaths::documentsDir();
    if (docs.isEmpty())
        throw std::runtime_error("no documents folder");
    const QString dir = docs + QStringLiteral("/timeshift_downloads");
    if (!QDir().mkpath(dir))
        throw std::runtime_error(("cannot create " + dir).toStdString());
    s.path = dir;
    return dir;
}

QString rebased(const QString& storedPath)
{
    // Keeps only the file name, so entries survive a moved documents folder: "/old/ab12.mp4"
    // becomes ab12.mp4 in today's folder.
    return folder() + QLatin1Char('/') + storedPath.section(QLatin1Char('/'), -1);
}

QString extensionOf(const QString& url)
{
    // The query goes first, so its dots and slashes do not count: "clip.TS?t=1.5" gives "ts", and
    // "clip" gives "mp4".
    const QString last = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("mp4") : last.mid(dot + 1).toLower();
}

QString partPath(const QString& localPath) { return localPath + QStringLiteral(".part"); }

QString holesPath(const QString& localPath) { return localPath + QStringLiteral(".part.holes"); }

void removeFiles(const QString& localPath)
{
    // A file that does not exist only makes remove() return false, which is ignored, so repeated
    // calls do no harm.
    QFile::remove(localPath);
    removePartial(localPath);
}

void removePartial(const QString& localPath)
{
    QFile::remove(partPath(localPath));
    QFile::remove(holesPath(localPath));
}

bool looksLikeMedia(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return false;
    qsizetype at = 0;
    while (at < head.size()) {
        const auto c = static_cast<unsigned char>(head.at(at));
        // Skips leading white space, including the Latin-1 codes 133 and 160, so an indented text
        // answer is still recognised.
        if (!((c >= 9 && c <= 13) || c == 32 || c == 133 || c == 160))
            break;
        ++at;
    }
    const QByteArray rest = head.mid(at);
    // Rejects what begins like markup, JSON or a playlist; other content passes without its format
    // being checked. Two newlines and "<html>" are rejected.
    return !(rest.startsWith('<') || rest.startsWith('{') || rest.startsWith("#EXTM3U"));
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    // A missing file and an empty one both give 0.
    return info.isFile() ? info.size() : 0;
}

double storageLimitGb()
{
    // A whole number of gigabytes may be stored as an integer (a backup, an older build).
    const QString key = pref::kDownloadStorageLimit;
    if (const auto limit = Preferences::getDouble(key))
        return *limit;
    if (const auto whole = Preferences::getInt(key))
        return double(*whole);
    return pref::kDownloadStorageLimitDefault;
}

// Gigabytes are counted as 2^30 bytes: 1.5 gives 1,610,612,736.
qint64 storageLimitBytes() { return qint64(storageLimitGb() * 1'073'741'824.0); }

int expiryHours()
{
    return int(Preferences::getInt(pref::kDownloadExpiryHours).value_or(pref::kDownloadExpiryHoursDefault));
}

} // namespace download_store
