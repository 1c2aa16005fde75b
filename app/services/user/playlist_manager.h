// The stored playlists: the list, the active one, and the changes the app and settings make to it.
#pragma once

#include "models/playlist_config.h"

#include <QCoroTask>
#include <QList>

#include <optional>

// A readable playlist and its position in the stored list (unreadable records keep theirs).
struct PositionedPlaylist {
    int position = 0;
    PlaylistConfig playlist;
};

// The list sits in the preferences under "playlists_list"; passwords sit in the keyring under
// each playlist's id. Operations run one after another, so overlapping changes keep each other.
// Keyring and preferences failures propagate and leave the stored list as it was.
class PlaylistManager {
public:
    static constexpr int kMaxPlaylists = 10;

    static QCoro::Task<QList<PlaylistConfig>> getAll();
    static QCoro::Task<QList<PositionedPlaylist>> getAllWithPositions();
    static QCoro::Task<std::optional<PlaylistConfig>> getActive();
    static QCoro::Task<void> setActive(QString id);
    static QCoro::Task<void> setEnabled(QString id, bool enabled);
    static QCoro::Task<bool> add(PlaylistConfig playlist); // false when ten are stored already
    static QCoro::Task<void> update(PlaylistConfig playlist);
    static QCoro::Task<void> remove(QString id);
    static QString limitReachedText(); // what a refused add tells the user
    static QString generateId(); // "pl_" and the time in ms; never one issued or stored before
    static QCoro::Task<bool> migrateFromLegacy(); // true when it moved the legacy record
    static QCoro::Task<void> saveAll(QList<PlaylistConfig> list);
};
