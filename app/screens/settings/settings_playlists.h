// The Playlists card: the stored playlists, which one is active and which are merged, and the
// login screen's add mode.
#pragma once

#include "models/playlist_config.h"
#include "models/xtream_config.h"
#include "settings_handlers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SettingsPlaylists : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns it")
    Q_PROPERTY(bool playlistsLoaded READ playlistsLoaded NOTIFY playlistsChanged)
    Q_PROPERTY(QVariantList playlists READ playlistList NOTIFY playlistsChanged)
    Q_PROPERTY(bool canAddPlaylist READ canAddPlaylist NOTIFY playlistsChanged)
    Q_PROPERTY(QString playlistCountText READ playlistCountText NOTIFY playlistsChanged)

public:
    // `handlers` are the screen's, read when the active playlist changes; the section is the
    // screen's child.
    SettingsPlaylists(QObject* screen, const SettingsHandlers& handlers);

    bool playlistsLoaded() const { return playlistsLoaded_; }
    const QList<PlaylistConfig>& playlists() const { return playlists_; }
    QVariantList playlistList() const;
    bool canAddPlaylist() const;
    QString playlistCountText() const;

    // Starts the loader without waiting; the screen's initState() calls it once.
    void startLoaders();

    Q_INVOKABLE void addPlaylist();
    // By playlist id, as the rows know them.
    Q_INVOKABLE void switchPlaylist(const QString& id);
    Q_INVOKABLE void showPlaylistMenu(const QString& id);
    Q_INVOKABLE void togglePlaylist(const QString& id);

Q_SIGNALS:
    // Each action an invokable started has ended, failed or not.
    void actionFinished();
    void playlistsChanged();

private:
    // Assigns the playlists in one change, if the screen is still there.
    QCoro::Task<void> _loadPlaylists();

    QCoro::Task<void> _addPlaylist();
    QCoro::Task<void> _addFromLogin(XtreamConfig config); // the login screen's verified account
    QCoro::Task<void> _switchPlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _showPlaylistMenu(PlaylistConfig playlist);
    QCoro::Task<void> _renamePlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _doRenamePlaylist(PlaylistConfig playlist, QString name);
    QCoro::Task<void> _confirmDeletePlaylist(PlaylistConfig playlist);
    QCoro::Task<void> _togglePlaylist(PlaylistConfig playlist, bool on);

    // What the login screen calls with a verified account: a coroutine of its own rather than a
    // capturing lambda, which the login screen may drop meanwhile.
    static QCoro::Task<void> addThrough(QPointer<SettingsPlaylists> self, XtreamConfig config);

    std::optional<PlaylistConfig> playlistById(const QString& id) const;
    // Hands the active playlist to the root, which builds its catalogue again.
    QCoro::Task<void> handActive();

    const SettingsHandlers& handlers_;
    bool playlistsLoaded_ = false;
    QList<PlaylistConfig> playlists_;
};
