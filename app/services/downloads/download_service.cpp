#include "download_service.h"

#include "base/preferences.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace {

struct State {
    QList<DownloadItem> items; // newest first
};

State& state()
{
    static auto* s = new State;
    return *s;
}

QString disclaimerKey() { return QStringLiteral("download_disclaimer_shown"); }

DownloadItem* itemWithId(const QString& id)
{
    for (DownloadItem& item : state().items)
        if (item.id == id)
            return &item;
    return nullptr;
}

QString queueItem(const QString& icon, const QString& title, const QString& type, const QString& url)
{
    const QString id = DownloadService::idFromUrl(url);
    const DownloadItem* known = itemWithId(id);
    if (known && (known->status == QLatin1String("complete") || DownloadService::isActiveDownload(id)))
        return id;
    // A paused or failed item of the URL is started again from the head of the list.
    state().items.removeIf([&](const DownloadItem& item) { return item.id == id; });
    DownloadItem item;
    item.id = id;
    item.sourceUrl = url;
    item.title = title;
    item.type = type;
    item.icon = icon;
    item.status = QStringLiteral("queued");
    state().items.prepend(item);
    return id;
}

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(std::string("Exception: ") + message); }

} // namespace

QCoro::Task<int> DownloadService::cleanExpired() { co_return 0; }

QString DownloadService::idFromUrl(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

bool DownloadService::isActiveDownload(const QString& id)
{
    const DownloadItem* item = itemWithId(id);
    return item && (item->status == QLatin1String("queued") || item->status == QLatin1String("downloading"));
}

QCoro::Task<bool> DownloadService::isDownloaded(QString sourceUrl)
{
    for (const DownloadItem& item : state().items)
        if (item.sourceUrl == sourceUrl && item.status == QLatin1String("complete"))
            co_return true;
    co_return false;
}

QCoro::Task<bool> DownloadService::hasShownDisclaimer()
{
    co_return Preferences::getBool(disclaimerKey()).value_or(false);
}

QCoro::Task<void> DownloadService::markDisclaimerShown()
{
    Preferences::setBool(disclaimerKey(), true);
    co_return;
}

QCoro::Task<QString> DownloadService::startDownload(QString icon, QString title, QString type, QString url)
{
    if (url.section(QLatin1Char('?'), 0, 0).endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)
        || url.contains(QLatin1String("/live/")))
        refuse("This stream is a live playlist and cannot be saved for offline viewing.");
    co_return queueItem(icon, title, type, url);
}

void DownloadService::cancelDownload(const QString& id)
{
    state().items.removeIf([&](const DownloadItem& item) { return item.id == id; });
    DownloadProgress cancelled;
    cancelled.id = id;
    cancelled.failed = true;
    progressStream()->publish(cancelled);
}

QCoro::Task<QString> DownloadService::restartDownload(DownloadItem item)
{
    cancelDownload(item.id);
    auto started = startDownload(item.icon, item.title, item.type, item.sourceUrl.value_or(QString()));
    co_return co_await started;
}

QCoro::Task<void> DownloadService::pauseDownload(QString id)
{
    if (!isActiveDownload(id))
        co_return;
    itemWithId(id)->status = QStringLiteral("paused");
    DownloadProgress paused;
    paused.id = id;
    paused.paused = true;
    progressStream()->publish(paused);
}

QCoro::Task<void> DownloadService::resumeDownload(DownloadItem item)
{
    if (DownloadItem* stored = itemWithId(item.id); stored && !isActiveDownload(item.id))
        stored->status = QStringLiteral("queued");
    co_return;
}

QCoro::Task<QList<DownloadItem>> DownloadService::getDownloads()
{
    // A copy first: QCoro's forwarding return_value moves from an lvalue operand, which would
    // empty the store.
    QList<DownloadItem> copy = state().items;
    co_return copy;
}

namespace {

// The stored items follow every event of the stream, as the manager's own transfers keep them.
void follow(const DownloadProgress& event)
{
    DownloadItem* item = itemWithId(event.id);
    if (!item)
        return;
    if (event.done)
        item->status = QStringLiteral("complete");
    else if (event.failed)
        item->status = QStringLiteral("failed");
    else if (event.paused)
        item->status = QStringLiteral("paused");
    else
        item->status = QStringLiteral("downloading");
}

} // namespace

DownloadProgressStream* DownloadService::progressStream()
{
    static DownloadProgressStream* s = [] {
        auto* stream = new DownloadProgressStream;
        QObject::connect(stream, &DownloadProgressStream::published, stream, &follow);
        return stream;
    }();
    return s;
}
