/*
 * Gathers the download and favourite flags of the playing item from lookups, download events and
 * direct setters, and announces them through one changed signal. Lookups collect their answers in
 * locals and store them only if the object still exists and has not been closed. After close(),
 * redraw() stays silent and download events are dropped.
 */
#include "player_item_state.h"

#include "services/downloads/download_service.h"
#include "services/ui/ui_host.h"
#include "services/user/favorites_service.h"

#include <QPointer>

void PlayerItemState::redraw()
{
    if (!closed_)
        Q_EMIT changed();
}

QCoro::Task<void> PlayerItemState::checkDownload(QString url)
{
    // Live streams are not looked up, so their download flags keep the values they had.
    if (url.contains(QLatin1String("/live/")))
        co_return;
    QPointer<PlayerItemState> self(this);
    bool saved = false;
    bool paused = false;
    try {
        saved = co_await DownloadService::isDownloaded(url);
        const QList<DownloadItem> items = co_await DownloadService::getDownloads();
        for (const DownloadItem& item : items)
            paused = paused || (item.sourceUrl == url && item.isPaused());
    } catch (...) {
        // A failed lookup leaves the earlier flags alone, since nothing has been stored yet.
        co_return;
    }
    // The object may have been destroyed or closed during either await; self must be tested first,
    // because closed_ is a member.
    if (!self || closed_)
        co_return;
    downloadSaved_ = saved;
    downloadPaused_ = paused;
    // Asked after the awaits, so it reflects the transfer's state now and not at the time of the
    // call.
    downloadActive_ = DownloadService::isActiveDownload(DownloadService::idFromUrl(url));
    redraw();
}

QCoro::Task<void> PlayerItemState::checkFavorite(qint64 id, QString kind)
{
    QPointer<PlayerItemState> self(this);
    bool favorite = false;
    try {
        favorite = co_await FavoritesService::isFavorite(id, kind);
    } catch (...) {
        co_return;
    }
    if (!self || closed_)
        co_return;
    isFavorite_ = favorite;
    redraw();
}

void PlayerItemState::setFavorite(bool favorite)
{
    isFavorite_ = favorite;
    redraw();
}

void PlayerItemState::markSaving()
{
    // Shows the saving state before the first event arrives; onDownloadEvent() corrects it later.
    downloadPaused_ = false;
    downloadActive_ = true;
    redraw();
}

void PlayerItemState::onDownloadEvent(const DownloadProgress& event, const QString& url)
{
    // Events for other downloads are dropped by comparing ids, as the event is matched on its id
    // and not its URL.
    if (closed_ || event.id != DownloadService::idFromUrl(url))
        return;
    if (event.done) {
        downloadActive_ = false;
        downloadPaused_ = false;
        downloadSaved_ = true;
        redraw();
        UiHost::showSnackBar(QStringLiteral("Saved for offline viewing."), std::chrono::seconds(4));
    } else if (event.failed) {
        downloadActive_ = false;
        downloadPaused_ = false;
        redraw();
        // The error may be absent or present but empty; both give "unknown error".
        const bool hasText = event.error && !event.error->isEmpty();
        UiHost::showSnackBar(QStringLiteral("Save failed: ") +
                             (hasText ? *event.error : QStringLiteral("unknown error")));
    } else if (event.paused) {
        downloadActive_ = false;
        downloadPaused_ = true;
        redraw();
    } else {
        const double fraction = event.fraction();
        const bool show = !downloadActive_ || downloadPaused_ || qAbs(fraction - downloadProgress_) >= 0.01;
        downloadProgress_ = fraction;
        if (show) {
            downloadActive_ = true;
            downloadPaused_ = false;
            redraw();
        }
    }
}
