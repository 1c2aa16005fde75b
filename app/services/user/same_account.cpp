/*
 * Recognises an account that is already stored by comparing normalised server addresses and user
 * names, then activates the stored playlist. The password is left out of the comparison, so an
 * account whose password changed is still found and select() can update it.
 */
#include "same_account.h"

#include "playlist_manager.h"

#include <QUrl>

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString same_account::normalisedUrl(const QString& address)
{
    const QString trimmed = address.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return withoutTrailingSlashes(trimmed);
    const QString scheme = url.scheme().toLower();
    url.setScheme(scheme);
    url.setHost(url.host().toLower());
    if ((scheme == QLatin1String("http") && url.port() == 80) ||
        (scheme == QLatin1String("https") && url.port() == 443))
        url.setPort(-1);
    // The path is read and set in encoded form; the default mode of setPath() would turn "%20"
    // into "%2520".
    url.setPath(withoutTrailingSlashes(url.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
    return withoutTrailingSlashes(url.toString(QUrl::FullyEncoded));
}

bool same_account::same(const XtreamConfig& a, const XtreamConfig& b)
{
    return a.isM3u() == b.isM3u() && a.username == b.username && normalisedUrl(a.server) == normalisedUrl(b.server);
}

std::optional<PlaylistConfig> same_account::find(const QList<PlaylistConfig>& stored, const XtreamConfig& config)
{
    for (const PlaylistConfig& p : stored) {
        if (same(p.config, config))
            return p;
    }
    return std::nullopt;
}

QCoro::Task<void> same_account::select(PlaylistConfig stored, XtreamConfig verified)
{
    // Set before the comparison, so a different name alone causes no update.
    verified.name = stored.config.name;
    // The update is awaited first, so the playlist becomes active with the verified credentials
    // already stored.
    if (!(verified == stored.config))
        co_await PlaylistManager::update(stored.copyWith(std::nullopt, verified));
    co_await PlaylistManager::setActive(stored.id);
}
