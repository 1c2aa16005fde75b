// Each profile's favourite channels, movies and series, newest first.
#pragma once

#include "models/favorite_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// Every operation reads the store afresh and works on the active profile's list. A stored entry
// that cannot be read makes the operation throw, and nothing is written.
class FavoritesService {
public:
    static QCoro::Task<QList<FavoriteItem>> getAll();
    static QCoro::Task<QList<FavoriteItem>> getByType(QString type);
    static QCoro::Task<bool> isFavorite(qint64 id, QString type);
    static QCoro::Task<> add(FavoriteItem item);
    static QCoro::Task<> remove(qint64 id, QString type);
    static QCoro::Task<bool> toggleFavorite(FavoriteItem item); // the new state

    static QString storageKey(); // the active profile's key
};
