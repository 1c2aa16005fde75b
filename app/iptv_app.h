// The app root's state: the start-up sequence, the one catalogue service, and what the root shows
// (spinner, login screen, or the home shell keyed by the service).
#pragma once

#include "models/playlist_config.h"
#include "models/xtream_config.h"
#include "services/provider/xtream_service.h"
#include "services/ui/navigator.h"
#include "startup_steps.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class RemoteCommandRouter;

class IPTVAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app entry makes the root state")
    Q_PROPERTY(bool loading READ loading NOTIFY rootChanged)
    Q_PROPERTY(View view READ view NOTIFY rootChanged)
    Q_PROPERTY(XtreamService* service READ service NOTIFY rootChanged)
    Q_PROPERTY(QString playlistName READ playlistName NOTIFY rootChanged)
    Q_PROPERTY(Navigator* navigator READ navigator CONSTANT)
    // What the root hands the screens it opens, in QVariants: a login screen's LoginHandler and a
    // settings screen's SettingsHandlers, each reaching this root while it lives.
    Q_PROPERTY(QVariant loginHandler READ loginHandler CONSTANT)
    Q_PROPERTY(QVariant settingsHandlers READ settingsHandlers CONSTANT)
public:
    enum class View { Spinner, Login, Home };
    Q_ENUM(View)

    explicit IPTVAppState(QObject* parent = nullptr);
    IPTVAppState(StartupSteps steps, QObject* parent); // tests
    ~IPTVAppState() override;

    // The root's initState: application events, the remote router and host, then the sequence.
    void start();

    bool loading() const { return _loading; }
    View view() const;
    XtreamService* service() const { return _service.get(); }
    const std::shared_ptr<XtreamService>& sharedService() const { return _service; }
    const std::optional<XtreamConfig>& config() const { return _config; }
    QString playlistName() const { return _playlistName.value_or(QString()); }
    Navigator* navigator() const { return _navigatorKey; }
    QVariant loginHandler();
    QVariant settingsHandlers();

    QCoro::Task<void> loadSavedConfig();
    // A settings file that did not read was reset: said once, over the first screen.
    static void announceSettingsReset();
    QCoro::Task<void> purgeBundledPlaylists();
    QCoro::Task<void> migrateM3uToPanel();

    // The callbacks the login, home and settings screens and the remote router are given. Callers
    // start them without waiting; a failure is logged as a crash and keeps what was set before it.
    // onLogin fails, changing nothing, when ten playlists are stored; the login screen waits
    // for it and shows that error.
    QCoro::Task<void> onLogin(XtreamConfig config);
    QCoro::Task<void> onPlaylistChanged(PlaylistConfig playlist);
    QCoro::Task<void> onLogout();
    QCoro::Task<void> onRemotePlaylist(QString url, std::optional<QString> username, std::optional<QString> password);

    Q_INVOKABLE void logout(); // onLogout, started from QML

    // Host fragments of retired providers whose playlists are removed at start-up.
    static const QStringList& retiredHosts();

public Q_SLOTS:
    void didHaveMemoryPressure();

Q_SIGNALS:
    // The root rebuilds: loading ended, or the playlist or the service changed.
    void rootChanged();

private:
    QCoro::Task<std::shared_ptr<XtreamService>> _buildService();
    QCoro::Task<void> _refreshService();
    void setService(std::shared_ptr<XtreamService> service);

    StartupSteps steps_;
    Navigator* _navigatorKey;
    RemoteCommandRouter* router_;
    bool _loading = true;
    std::optional<XtreamConfig> _config;
    std::optional<QString> _playlistName;
    std::shared_ptr<XtreamService> _service;
};
