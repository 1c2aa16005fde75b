/*
 * Finds the movies of an actor in the provider's catalogue and opens the one the user picks.
 * showActorMovies runs the sequence of spinner, title lookup, matching through actorMatches, sheet
 * and detail page. Since the asking page may close during a wait, it asks `shown` again before it
 * puts up anything further.
 */
#include "detail_actor_movies.h"

#include "detail_launch.h"
#include "models/title_grouper.h"
#include "services/db/db_service.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/provider/xtream_service.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <QSet>
#include <QUrl>

// Both sides are compared by title_grouper's key, the movie's name after the catalogue cleaner.
// The result keeps the order of `movies`.
QList<VodStream> DetailActorMovies::actorMatches(const QStringList& titles, const QList<VodStream>& movies)
{
    QSet<QString> keys;
    for (const QString& t : titles) {
        const QString key = title_grouper::normKey(t);
        // Very short keys would match too much. This also drops empty keys, so a movie whose name
        // yields an empty key can't match.
        if (key.size() >= 3)
            keys.insert(key);
    }
    QList<VodStream> out;
    if (keys.isEmpty())
        return out;
    QSet<qint64> seen;
    for (const VodStream& m : movies) {
        // Of several entries with one stream id, the first match is kept.
        if (seen.contains(m.streamId) || !keys.contains(title_grouper::normKey(RuntimeConfig::cleanName(m.name))))
            continue;
        seen.insert(m.streamId);
        out << m;
    }
    return out;
}

QCoro::Task<> DetailActorMovies::showActorMovies(QString name, std::shared_ptr<XtreamService> service,
                                                 std::function<bool()> shown)
{
    // The task is kept, not awaited, so the spinner stays up during the lookups; its id is read
    // from the end of the open-dialog list straight after.
    auto spinner = UiHost::showDialog(QUrl(screen_url::kActorSpinner), {}, true);
    const int spinnerId = UiHost::openDialogs().isEmpty() ? -1 : UiHost::openDialogs().last();
    const QStringList titles = co_await ImdbService::personTitles(name);
    QList<VodStream> matches;
    try {
        const QList<VodStream> movies = co_await DbService::getAllMovies();
        matches = actorMatches(titles, movies);
    } catch (const std::exception&) {
        // An unreadable catalogue ends in the same message as one without matches.
        matches.clear();
    }
    if (!shown())
        co_return;
    if (spinnerId >= 0)
        UiHost::instance()->dismissDialog(spinnerId);
    // Waits until the spinner's own task has finished before the next dialog opens; the page may
    // close meanwhile, hence the second check.
    co_await std::move(spinner);
    if (!shown())
        co_return;
    if (matches.isEmpty()) {
        UiHost::showSnackBar(QStringLiteral("No ") + name + QStringLiteral(" titles in your catalog."));
        co_return;
    }
    QVariantList tiles;
    for (const VodStream& m : std::as_const(matches))
        tiles << QVariantMap{{QStringLiteral("name"), RuntimeConfig::cleanName(m.name)},
                             {QStringLiteral("poster"), m.streamIcon}};
    const QVariant picked = co_await UiHost::showDialog(
        QUrl(screen_url::kActorSheet),
        {{QStringLiteral("heading"), QString::number(matches.size()) + QStringLiteral(" with ") + name},
         {QStringLiteral("tiles"), tiles}});
    if (!shown() || !picked.isValid())
        co_return;
    const int index = picked.toInt();
    // The index comes back from the sheet as a loose variant, so it is checked before at().
    if (index < 0 || index >= matches.size())
        co_return;
    const VodStream& m = matches.at(index);
    DetailRequest request;
    request.title = RuntimeConfig::cleanName(m.name);
    request.streamUrl = service ? service->getVodUrl(m.streamId, m.containerExtension) : QString();
    request.cover = m.streamIcon;
    request.rawName = m.name;
    // The request holds just a QPointer. The shared_ptr parameter lives in this coroutine's frame
    // and keeps the service alive until the awaited page is popped.
    request.service = service.get();
    co_await detail_launch::open(std::move(request));
}
