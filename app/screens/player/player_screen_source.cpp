// The screen's inputs and what they name, which sources it opens, and the engine's tuning for them.
#include "player_queue.h"
#include "player_resume.h"
#include "player_screen.h"
#include "services/user/stored_url.h"

#include "base/app_paths.h"
#include "player/mpv_names.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

using namespace mpv_names;

namespace {

// Both paths are made canonical first, so links and ".." parts are resolved before they are
// compared. A path that does not exist has an empty canonical form and counts as outside. The
// added slash keeps /docs2/a.ts from passing as part of /docs.
bool isUnder(const QString& path, const QString& root)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(root).canonicalFilePath();
    return !canonical.isEmpty() && !base.isEmpty() && canonical.startsWith(base + QLatin1Char('/'));
}

} // namespace

void PlayerScreenState::setService(XtreamService* service)
{
    // Takes shared ownership from the raw pointer, so the service lives at least as long as the
    // screen holds it. Null lets go of the one held before.
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT inputsChanged();
}

QVariantList PlayerScreenState::playlistVariant() const { return PlayerQueue::toVariant(playlist_); }

void PlayerScreenState::setPlaylistVariant(const QVariantList& list)
{
    playlist_ = PlayerQueue::fromVariant(list);
    Q_EMIT inputsChanged();
}

QVariant PlayerScreenState::liveStreamIdVariant() const
{
    return liveStreamId_ ? QVariant(*liveStreamId_) : QVariant();
}

void PlayerScreenState::setLiveStreamIdVariant(const QVariant& id)
{
    liveStreamId_ = id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    Q_EMIT inputsChanged();
}

int PlayerScreenState::index() const { return queue_->index(); }

const QList<PlayerItem>& PlayerScreenState::items() const { return queue_->items(); }

PlayerItem PlayerScreenState::currentItem() const
{
    // Until the queue has a current item, the opening inputs serve as one, so the title and the
    // live test already work.
    return queue_->hasCurrent() ? queue_->current() : PlayerItem{title_, url_, icon_, seriesId_};
}

bool PlayerScreenState::resumeDone() const { return resume_->resumeDone(); }

QString PlayerScreenState::currentTitle() const { return currentItem().title; }

bool PlayerScreenState::currentIsLive() const
{
    return liveStreamId_.has_value() || currentItem().url.contains(QLatin1String("/live/"));
}

// Unlike currentIsLive, this does not follow the queue, so moving to another item leaves the
// answer as it was.
bool PlayerScreenState::liveScreen() const
{
    return liveStreamId_.has_value() || url_.contains(QLatin1String("/live/"));
}

// Drops a leading part that the next part repeats: "Show - Show S01E02 - Pilot" becomes "Show
// S01E02 - Pilot", while "News - Sport" stays whole.
QString PlayerScreenState::dedupeTitle(const QString& title)
{
    const QStringList parts = title.split(QStringLiteral(" - "));
    if (parts.size() >= 2) {
        const QString first = parts.at(0).trimmed();
        if (first == parts.at(1).trimmed() || parts.at(1).contains(first))
            return parts.mid(1).join(QStringLiteral(" - "));
    }
    return title;
}

PlayerScreenState::Source PlayerScreenState::classify(const QString& url) const
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("udp") ||
        scheme == QLatin1String("rtp"))
        return Source::Network;
    // On Windows a drive letter parses as a scheme of one letter, so "C:/a.ts" is still taken as a
    // path. Relative paths and other schemes are refused.
    QString path;
    if (scheme == QLatin1String("file"))
        path = u.toLocalFile();
    else if (QDir::isAbsolutePath(url) && (scheme.isEmpty() || scheme.size() == 1))
        path = url;
    else
        return Source::Refused;
    if (isUnder(path, AppPaths::documentsDir()))
        return Source::Local; // saved recordings
    // Entries of a playlist that was itself read from a local file may point at local files;
    // a playlist fetched over the network may not.
    if (config_ && config_->isM3u() && !config_->server.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return Source::Local;
    return Source::Refused;
}

QString PlayerScreenState::refusalOf(const QString& url, Source source)
{
    // This test and the next ignore the source: a URL classed as Network is still refused when it
    // is blank or unresolved.
    if (url.trimmed().isEmpty())
        return QStringLiteral("This item has no stream address.");
    // A stored URL whose playlist is gone still carries the placeholder, never the password.
    if (stored_url::isUnresolved(url))
        return stored_url::unresolvedMessage();
    if (source == Source::Refused)
        return QStringLiteral("This stream address cannot be played.");
    return {};
}

QCoro::Task<void> PlayerScreenState::_applyMpvOptions()
{
    QPointer<PlayerScreenState> self(this);
    const bool live = liveScreen();
    struct Item {
        const char* name;
        const char* live;
        const char* vod;
    };
    // A null entry leaves that property untouched. Live streams get the smaller buffers, such as
    // 20 seconds of read-ahead against 90.
    static const Item table[] = {
        {kAudioDevice, "auto", "auto"},
        {kAudioFallbackToNull, "yes", "yes"},
        {kFramedrop, "vo", "vo"},
        {kHwdec, "auto-safe", "auto-safe"},
        {kCache, "yes", "yes"},
        {kDemuxerMaxBytes, "80000000", "268435456"},
        {kDemuxerMaxBackBytes, "20000000", "134217728"},
        {kDemuxerReadaheadSecs, "20", "90"},
        {kCacheSecs, "45", "180"},
        {kNetworkTimeout, "30", "30"},
        {kStreamLavfO, "reconnect=1,reconnect_streamed=1,reconnect_delay_max=5",
         "seekable=1,reconnect=1,reconnect_streamed=1,reconnect_delay_max=5,multiple_requests=1"},
        {mpv_names::kUserAgent, PlayerScreenState::kUserAgent, PlayerScreenState::kUserAgent},
        {kForceSeekable, "yes", "yes"},
        {kHrSeek, "no", "yes"},
        {kDemuxerSeekableCache, nullptr, "yes"},
    };
    for (const auto& item : table) {
        const char* value = live ? item.live : item.vod;
        if (!value)
            continue;
        // The screen may be closed or destroyed while setProperty is awaited, so this is checked
        // again on each round before a member is used. self comes first, as disposed_ cannot be
        // read from a destroyed object.
        if (!self || disposed_)
            co_return;
        QString text = QString::fromUtf8(value);
        // The buffer size of the settings scales the demuxer's forward and backward caches.
        if (qstrcmp(item.name, kDemuxerMaxBytes) == 0 || qstrcmp(item.name, kDemuxerMaxBackBytes) == 0)
            text = QString::number(scaledDemuxerBytes(text.toLongLong(), bufferSizeMb_));
        co_await player_->setProperty(QString::fromUtf8(item.name), text);
    }
}

// A setting of 32 keeps the base size, 16 halves it and 64 doubles it; values beyond are clamped,
// so 80000000 with a setting of 8 gives 40000000. The product needs 64 bits: 268435456 * 64 would
// overflow an int.
qint64 PlayerScreenState::scaledDemuxerBytes(qint64 baseBytes, int bufferSizeMb)
{
    return baseBytes * qBound(16, bufferSizeMb, 64) / 32;
}

QCoro::Task<MpvEngine::Reply> PlayerScreenState::openInEngine(QString url)
{
    // A refused URL, or a missing engine, ends here with error -1 and nothing is loaded. The reply
    // holds no text for the user; that comes from refusalOf.
    const Source source = classify(url);
    if (!player_ || !refusalOf(url, source).isEmpty())
        co_return MpvEngine::Reply{-1, QStringLiteral("refused"), {}};
    // Once the error panel shows, an open still on its way (a reconnect) loads nothing behind it.
    QPointer<PlayerScreenState> self(this);
    co_return co_await player_->open(url, source == Source::Local,
                                     [self] { return self && !self->hasError_ && !self->disposed_; });
}
