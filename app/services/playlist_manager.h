// The stored playlists: the list, the active one, and the changes the app and settings make to it.
#pragma once

#include "models/playlist_config.h"

#include <QCoroTask>
#include <QList>

#include <optional>

// Until the store lands, the list is empty and changes are not kept.
class PlaylistManager {
public:
    static QCoro::Task<QList<PlaylistConfig>> getAll();
    static QCoro::Task<std::optional<PlaylistConfig>> getActive();
    static QCoro::Task<void> setActive(QString id);
    static QCoro::Task<void> setEnabled(QString id, bool enabled);
    static QCoro::Task<bool> add(PlaylistConfig playlist); // false when ten are stored already
    static QCoro::Task<void> update(PlaylistConfig playlist);
    static QCoro::Task<void> remove(QString id);
    static QString generateId(); // "pl_" and the time in ms
    static QCoro::Task<bool> migrateFromLegacy(); // true when it moved the legacy record
};
