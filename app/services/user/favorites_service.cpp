/*
 * Keeps the active profile's favourites in its preference list. Changes load the list, edit it in
 * memory and save it, with nothing held between calls. toggleFavorite() builds on the other
 * methods, so it loads the list once to look and again to change it.
 */
#include "favorites_service.h"

#include "active_profile.h"
#include "base/pref_keys.h"
#include "profile_records.h"

#include <algorithm>

namespace {
using StoredFavorites = ProfileRecords<FavoriteItem>;
QCoro::Task<StoredFavorites> load() { return StoredFavorites::load(pref::kFavoritesSuffix); }
} // namespace

QString FavoritesService::storageKey() { return active_profile::key(pref::kFavoritesSuffix); }

QCoro::Task<QList<FavoriteItem>> FavoritesService::getAll()
{
    const StoredFavorites f = co_await load();
    co_return f.playable();
}

QCoro::Task<QList<FavoriteItem>> FavoritesService::getByType(QString type)
{
    QList<FavoriteItem> all = co_await getAll();
    all.removeIf([&](const FavoriteItem& f) { return f.type != type; });
    co_return all;
}

QCoro::Task<bool> FavoritesService::isFavorite(qint64 id, QString type)
{
    const StoredFavorites f = co_await load();
    co_return std::any_of(f.items.begin(), f.items.end(), [&](const FavoriteItem& i) { return i.sameAs(id, type); });
}

QCoro::Task<> FavoritesService::add(FavoriteItem item)
{
    StoredFavorites f = co_await load();
    // Id and type together identify a favourite. One already listed ends the call without a save
    // and keeps its place.
    if (std::any_of(f.items.begin(), f.items.end(),
                    [&](const FavoriteItem& i) { return i.sameAs(item.id, item.type); }))
        co_return;
    // Has to happen before prepend() copies the item, or the list would keep the unconverted
    // address.
    item.url = f.stored(item.url);
    f.items.prepend(item);
    f.save();
}

QCoro::Task<> FavoritesService::remove(qint64 id, QString type)
{
    StoredFavorites f = co_await load();
    f.items.removeIf([&](const FavoriteItem& i) { return i.sameAs(id, type); });
    f.save();
}

QCoro::Task<bool> FavoritesService::toggleFavorite(FavoriteItem item)
{
    // The answer decides the branch, and the value returned is the state after the change.
    if (co_await isFavorite(item.id, item.type)) {
        co_await remove(item.id, item.type);
        co_return false;
    }
    co_await add(item);
    co_return true;
}
