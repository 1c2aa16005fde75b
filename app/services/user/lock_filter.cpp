/*
 * Filters favourites by the categories that the parental lock hides now. Items without a category
 * are grouped by table and looked up first, then the list is filtered in its original order.
 */
#include "lock_filter.h"

#include "services/db/db_service.h"

#include <QHash>

namespace lock_filter {

namespace {

QString tableOf(const QString& favoriteType)
{
    if (favoriteType == QLatin1String("live"))
        return QStringLiteral("live");
    if (favoriteType == QLatin1String("movie"))
        return QStringLiteral("movies");
    if (favoriteType == QLatin1String("series"))
        return QStringLiteral("series");
    // An unknown type gets no table, so it is never looked up.
    return {};
}

} // namespace

QStringList hiddenNow() { return DbService::hiddenCategoriesNow(); }

QCoro::Task<QList<FavoriteItem>> visibleFavorites(QList<FavoriteItem> favorites)
{
    const QStringList hidden = hiddenNow();
    if (hidden.isEmpty())
        co_return favorites;

    // Grouping keeps this to at most three lookups, however long the list is.
    QHash<QString, QList<qint64>> missing; // table -> ids without a stored category
    for (const FavoriteItem& f : favorites)
        if (f.categoryId.isEmpty() && !tableOf(f.type).isEmpty())
            missing[tableOf(f.type)].append(f.id);
    QHash<QString, QHash<qint64, QString>> found;
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        auto lookup = DbService::categoriesOf(it.key(), it.value());
        found.insert(it.key(), co_await lookup);
    }

    QList<FavoriteItem> out;
    for (FavoriteItem& f : favorites) {
        // The item's own category wins; value() gives an empty text for an id that was not found.
        const QString category = f.categoryId.isEmpty() ? found.value(tableOf(f.type)).value(f.id) : f.categoryId;
        if (!hidden.contains(category))
            out.append(std::move(f));
    }
    co_return out;
}

} // namespace lock_filter
