/*
 * Turns an image address into a decoded picture by way of memory, disk and network. fetch answers
 * a memory hit at once; otherwise it queues the callback under its key, and the first in the queue
 * starts run. That coroutine reads the disk copy or downloads the body, decodes on a worker
 * thread, fills the memory cache and answers everyone queued. load wraps this for coroutines. The
 * shared state has no lock, so fetch and load belong on the UI thread.
 */
#include "image_loader.h"

#include "base/app_paths.h"
#include "base/detached.h"
#include "base/http_client.h"
#include "image_cache.h"
#include "network_image_provider.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPromise>
#include <QQmlEngine>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr qint64 kMaxBodyBytes = 16LL * 1024 * 1024;
constexpr qint64 kDiskCapBytes = 256LL * 1024 * 1024;
constexpr int kPruneEveryWrites = 64;

struct State {
    // Callbacks by cacheKey; an entry means that a run for that key is under way.
    QHash<QString, QList<std::function<void(const LoadedImage&)>>> waiting;
    int writesSincePrune = kPruneEveryWrites; // the first write of a session prunes
};

State& state()
{
    static auto* s = new State;
    return *s;
}

// The name is 32 hex digits whatever the address holds. It leaves out the width, so one downloaded
// file serves every decode width.
QString diskPath(const QUrl& url)
{
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Md5).toHex();
    return ImageLoader::diskCacheDir() + QLatin1Char('/') + QString::fromLatin1(digest);
}

// Runs off the UI thread. Decodes straight to the reduced size where the format allows it.
QImage decode(QByteArray bytes, int width)
{
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    // A 1000 x 1500 picture at width 240 gets the height 1500 * 240 / 1000 = 360. The 64-bit
    // product cannot overflow, and a very flat picture keeps a height of at least 1.
    if (width > 0 && full.isValid() && full.width() > width)
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(full.height()) * width / full.width()))));
    QImage image = reader.read();
    // Still needed when the reader could not tell the size before decoding.
    if (!image.isNull() && width > 0 && image.width() > width)
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

// Oldest files go first once the folder is over its cap.
void pruneDisk()
{
    QFileInfoList files = QDir(ImageLoader::diskCacheDir()).entryInfoList(QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const auto& f : files)
        total += f.size();
    // The list is newest first, so the last entry is the oldest. Deleting stops at three quarters
    // of 256 MiB, which is 192 MiB, and leaves room for the writes until the next prune.
    while (total > kDiskCapBytes * 3 / 4 && !files.isEmpty()) {
        total -= files.last().size();
        QFile::remove(files.last().filePath());
        files.removeLast();
    }
}

void storeOnDisk(const QUrl& url, const QByteArray& bytes)
{
    QDir().mkpath(ImageLoader::diskCacheDir());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial image under the final name.
    QSaveFile file(diskPath(url));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    auto& s = state();
    // After a prune the count restarts at 0, so the folder is next listed on the 64th successful
    // write.
    if (++s.writesSincePrune >= kPruneEveryWrites) {
        s.writesSincePrune = 0;
        pruneDisk();
    }
}

QCoro::Task<LoadedImage> fetchAndDecode(QUrl url, int width)
{
    if (!HttpClient::isAllowedScheme(url))
        co_return LoadedImage{{}, QStringLiteral("unsupported address")};

    QByteArray bytes;
    bool fromDisk = false;
    QFile cached(diskPath(url));
    if (cached.open(QIODevice::ReadOnly)) {
        bytes = cached.readAll();
        // An empty file counts as no copy and leads to a download.
        fromDisk = !bytes.isEmpty();
    }
    if (!fromDisk) {
        HttpRequest request;
        request.url = url;
        request.maxBodyBytes = kMaxBodyBytes;
        const HttpResponse response = co_await HttpClient::send(request);
        if (!response.ok())
            co_return LoadedImage{{},
                                  response.errorText.isEmpty() ? QStringLiteral("network error") : response.errorText};
        if (response.status < 200 || response.status > 299)
            co_return LoadedImage{{}, QStringLiteral("HTTP %1").arg(response.status)};
        bytes = response.body;
    }

    QImage image = co_await QtConcurrent::run(decode, bytes, width);
    if (image.isNull()) {
        if (fromDisk)
            QFile::remove(cached.fileName()); // a damaged copy is fetched again next time
        co_return LoadedImage{{}, QStringLiteral("not an image")};
    }
    // Stored only after decoding worked, so an error page sent with status 200 does not reach the
    // disk.
    if (!fromDisk)
        storeOnDisk(url, bytes);
    co_return LoadedImage{image, {}};
}

QCoro::Task<> run(QUrl url, int width, QString key)
{
    LoadedImage result = co_await fetchAndDecode(url, width);
    if (result.ok())
        ImageCache::insert(key, result.image);
    // The entry is removed before the callbacks run, so one that fetches the same key again cannot
    // grow the list being walked. After a failure, the next request starts a new run.
    const auto callbacks = state().waiting.take(key);
    for (const auto& done : callbacks)
        done(result);
}

} // namespace

ImageLoader* ImageLoader::create(QQmlEngine* engine, QJSEngine*)
{
    install(engine);
    return new ImageLoader;
}

void ImageLoader::install(QQmlEngine* engine)
{
    // The engine takes ownership of the provider; the check makes a repeated call do nothing.
    if (engine && !engine->imageProvider(kProviderId))
        engine->addImageProvider(kProviderId, new NetworkImageProvider);
}

QString ImageLoader::diskCacheDir() { return AppPaths::cacheDir() + QStringLiteral("/images"); }

QString ImageLoader::cacheKey(const QUrl& url, int decodeWidth)
{
    // The width is part of the key: one address at widths 240 and 0 gives two entries.
    return QString::number(decodeWidth) + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
}

void ImageLoader::fetch(const QUrl& url, int decodeWidth, std::function<void(const LoadedImage&)> done)
{
    const QString key = cacheKey(url, decodeWidth);
    if (const auto hit = ImageCache::find(key)) {
        done(LoadedImage{*hit, {}});
        return;
    }
    auto& waiting = state().waiting[key];
    // Append before starting: run may finish inside this call and take the queue with it. Of three
    // callers waiting together, only the first sees a size of 1 and starts a run.
    waiting.append(std::move(done));
    if (waiting.size() == 1)
        async::detached(run(url, decodeWidth, key));
}

QCoro::Task<LoadedImage> ImageLoader::load(QUrl url, int decodeWidth)
{
    // The callback may run at once (a hit) or later; the promise outlives either case.
    auto promise = std::make_shared<QPromise<LoadedImage>>();
    // The promise is shared because std::function needs a copyable callable and QPromise can only
    // be moved.
    QFuture<LoadedImage> future = promise->future();
    promise->start();
    fetch(url, decodeWidth, [promise](const LoadedImage& r) {
        promise->addResult(r);
        promise->finish();
    });
    co_return co_await future;
}

QUrl ImageLoader::source(const QString& url) const
{
    if (url.isEmpty())
        return {};
    // This alphabet has no slash, plus or padding, so an address with path and query fits into one
    // id.
    const QByteArray id = url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://") + kProviderId + QLatin1Char('/') + QString::fromLatin1(id));
}

QUrl ImageLoader::urlFromProviderId(const QString& id)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // An id that does not decode gives an empty QUrl; strict parsing makes a malformed address
    // invalid instead of repairing it.
    return decoded ? QUrl(QString::fromUtf8(*decoded), QUrl::StrictMode) : QUrl();
}
