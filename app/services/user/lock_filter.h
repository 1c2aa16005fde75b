// The parental lock's rule for lists held in memory (provider answers, favourites): items of the
// categories it hides now are left out, exactly as the database's lists leave them out.
#pragma once

#include "models/favorite_item.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

namespace lock_filter {

// What the lock hides at this moment (lock on, or a kids profile): see DbService::hiddenCategoriesNow.
QStringList hiddenNow();

// The items whose categoryId is not hidden, in order.
template <class T>
QList<T> visible(const QList<T>& all, const QStringList& hidden)
{
    if (hidden.isEmpty())
        return all;
    QList<T> out;
    out.reserve(all.size());
    for (const T& item : all)
        if (!hidden.contains(item.categoryId))
            out.append(item);
    return out;
}

template <class T>
QList<T> visibleNow(const QList<T>& all)
{
    return visible(all, hiddenNow());
}

// Favourites outside the hidden categories. A favourite stored without a category takes its
// category from the catalogue; one the catalogue does not know stays listed.
QCoro::Task<QList<FavoriteItem>> visibleFavorites(QList<FavoriteItem> favorites);

} // namespace lock_filter
