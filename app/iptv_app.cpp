/*
 * Holds the current playlist and the service built from it, and decides whether a spinner, the
 * login screen or home shows. start() begins the start-up sequence, which tidies the stored
 * playlists and then loads the active one. Sign-in, switching and logout work in one order: stored
 * data first, then _config and _playlistName, then the service, announced with rootChanged.
 * Coroutines that touch members after a wait hold a QPointer to this object and check it first,
 * because the object may be destroyed meanwhile.
 */
#include "iptv_app.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "platform/app_events.h"
#include "screens/login/login_screen.h"
#include "screens/settings/settings_handlers.h"
#include "services/db/db_service.h"
#include "services/provider/aggregate_xtream_service.h"
#include "services/provider/m3u_parser.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_host.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/same_account.h"
#include "widgets/image_cache.h"

#include <QUrl>

#include <exception>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
constexpr auto kServiceTimeout = 60s;
const QString kDefaultPlaylistName = QStringLiteral("My IPTV");

std::shared_ptr<XtreamService> newService(const XtreamConfig& config)
{
    return makeService<XtreamService>(config, std::chrono::milliseconds(kServiceTimeout));
}

// A coroutine of its own rather than a capturing lambda: the router may replace its sink (and the
// lambda's captures with it) while a playlist is still being added.
QCoro::Task<void> remotePlaylist(QPointer<IPTVAppState> self, QString url, std::optional<QString> user,
                                 std::optional<QString> password)
{
    if (self)
        co_await self->onRemotePlaylist(std::move(url), std::move(user), std::move(password));
}

// The same for a login screen's sign-in, which the screen awaits.
QCoro::Task<void> loginThrough(QPointer<IPTVAppState> self, XtreamConfig config)
{
    if (self)
        co_await self->onLogin(std::move(config));
}

QCoro::Task<void> logoutThrough(QPointer<IPTVAppState> self)
{
    if (self)
        co_await self->onLogout();
}

QCoro::Task<void> switchThrough(QPointer<IPTVAppState> self, PlaylistConfig playlist)
{
    if (self)
        co_await self->onPlaylistChanged(std::move(playlist));
}

bool isWebAddress(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Strict parsing refuses some addresses, and a valid one may still have no host; both give an
// empty text, so `parsed` tells the callers which case they have.
QString hostOf(const QString& url, bool* parsed)
{
    const QUrl u(url, QUrl::StrictMode);
    *parsed = u.isValid();
    return u.host();
}
} // namespace

IPTVAppState::IPTVAppState(QObject* parent)
    : QObject(parent)
    , _navigatorKey(new Navigator(this))
    , router_(new RemoteCommandRouter(_navigatorKey))
{
    steps_ = startup_steps::standard(*this);
}

IPTVAppState::IPTVAppState(StartupSteps steps, QObject* parent)
    : QObject(parent)
    , steps_(std::move(steps))
    , _navigatorKey(new Navigator(this))
    , router_(new RemoteCommandRouter(_navigatorKey))
{
}

IPTVAppState::~IPTVAppState() = default;

// The handler travels inside a QVariant and may be called after this object is gone; the QPointer
// then reads null and the task ends without signing in.
QVariant IPTVAppState::loginHandler()
{
    const QPointer<IPTVAppState> self(this);
    const LoginScreenState::LoginHandler login = [self](XtreamConfig config) {
        return loginThrough(self, std::move(config));
    };
    return QVariant::fromValue(login);
}

QVariant IPTVAppState::settingsHandlers()
{
    const QPointer<IPTVAppState> self(this);
    return QVariant::fromValue(
        SettingsHandlers{[self] { return logoutThrough(self); },
                         [self](PlaylistConfig p) { return switchThrough(self, std::move(p)); }});
}

// Entries are matched as substrings of a lower-cased server address, so they must be lower case
// here. The list is never destroyed, so the reference stays valid until the process ends.
const QStringList& IPTVAppState::retiredHosts()
{
    static const auto* hosts =
        new QStringList{QStringLiteral("starter.quendaltv.net"), QStringLiteral("bundle.freeiptv-trial.com")};
    return *hosts;
}

void IPTVAppState::start()
{
    connect(AppEvents::instance(), &AppEvents::memoryPressure, this, &IPTVAppState::didHaveMemoryPressure);
    // Set before listen(), so the router has somewhere to send a playlist from the moment it takes
    // commands.
    router_->setPlaylistSink(
        [self = QPointer(this)](QString url, std::optional<QString> user, std::optional<QString> password) {
            return remotePlaylist(self, std::move(url), std::move(user), std::move(password));
        });
    router_->listen();
    // An exception thrown by the call itself is dropped, because loadSavedConfig below must run
    // even without the remote host.
    try {
        async::detached(RemoteHost::start()); // failing to bind is the host's to log
    } catch (...) {
    }
    async::detached(loadSavedConfig());
}

// Home needs both members: during a first sign-in _config is set while _service is still being
// built, and Login stays up until setService. A start-up that fails during the build leaves the
// same state.
IPTVAppState::View IPTVAppState::view() const
{
    if (_loading)
        return View::Spinner;
    return _config && _service ? View::Home : View::Login;
}

void IPTVAppState::setService(std::shared_ptr<XtreamService> service)
{
    _service = std::move(service);
    Q_EMIT rootChanged();
}

// The purge and the migrations are awaited first because they may change the stored list that
// getActivePlaylist then reads. A failure still reaches the end of the coroutine, so the spinner
// goes away.
QCoro::Task<void> IPTVAppState::loadSavedConfig()
{
    QPointer<IPTVAppState> self(this);
    const StartupSteps steps = steps_; // the sequence keeps its own copy across the waits
    try {
        co_await steps.loadLocale();
        co_await steps.initProfiles();
        co_await steps.migrateLegacyPlaylist();
        co_await steps.purgeBundledPlaylists();
        co_await steps.migrateM3uToPanel();
        async::detached(steps.cleanExpiredDownloads());
        steps.setLangFilterMode(Preferences::getString(pref::kLangFilter).value_or(QString()));
        async::detached(steps.purgeLegacyWarningKey());
        async::detached(steps.autoBackup());
        async::detached(steps.loadRuntimeConfig());
        const auto active = co_await steps.getActivePlaylist();
        if (active && self) {
            self->_config = active->config;
            self->_playlistName = active->name;
            auto service = co_await self->_buildService();
            // Assigned without setService: view() answers Spinner until _loading falls, so the one
            // rootChanged below covers both changes.
            if (self)
                self->_service = std::move(service);
        }
    } catch (const std::exception& e) {
        // The sequence stops at its first failure; a line here says why the login screen shows.
        AppLog::d(log_tag::kApp, QLatin1String("start-up stopped: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        AppLog::d(log_tag::kApp, QLatin1String("start-up stopped: unknown error"));
    }
    if (self) {
        self->_loading = false;
        Q_EMIT self->rootChanged();
        announceSettingsReset();
    }
}

// Does nothing when takeReset() has no reset to report. An empty text leaves no file to name, so
// the load error is shown instead; otherwise the message names the file.
void IPTVAppState::announceSettingsReset()
{
    const auto keptAs = Preferences::takeReset();
    if (!keptAs)
        return;
    UiHost::showSnackBar(
        keptAs->isEmpty() ? Preferences::loadError()
                          : app_strings::tr(QStringLiteral("app.settingsReset"), {{QStringLiteral("file"), *keptAs}}),
        10s);
}

// The loop walks the list as it was read, so removing entries from the store does not disturb it.
// The database is cleared only after a removal, so an ordinary start keeps its contents.
QCoro::Task<void> IPTVAppState::purgeBundledPlaylists()
{
    const QStringList fragments = retiredHosts();
    for (const auto& playlist : co_await PlaylistManager::getAll()) {
        QString server = playlist.config.server;
        if (server.endsWith(QLatin1Char('/')))
            server.chop(1);
        server = server.toLower();
        const bool retired =
            std::any_of(fragments.begin(), fragments.end(), [&](const QString& f) { return server.contains(f); });
        if (!retired)
            continue;
        co_await PlaylistManager::remove(playlist.id);
        co_await DbService::clear();
    }
}

// Turns M3U entries whose address contains get.php into the account that parseXtreamUrl reads from
// it. An entry it cannot parse stays as it was.
QCoro::Task<void> IPTVAppState::migrateM3uToPanel()
{
    for (const auto& playlist : co_await PlaylistManager::getAll()) {
        if (!playlist.config.isM3u() || !playlist.config.server.contains(QLatin1String("get.php")))
            continue;
        if (const auto account = M3uParser::parseXtreamUrl(playlist.config.server))
            co_await PlaylistManager::update(playlist.copyWith(std::nullopt, *account));
    }
}

// The primary comes from _config and the rest from the store, so callers must set _config and mark
// the same playlist active first. Gives null without a config, the plain service when no other
// playlist is enabled, and an aggregate otherwise.
QCoro::Task<std::shared_ptr<XtreamService>> IPTVAppState::_buildService()
{
    if (!_config)
        co_return std::shared_ptr<XtreamService>();
    auto primary = newService(*_config); // `this` is not touched after the wait below
    AggregateXtreamService::Others others;
    QString primaryId;
    QStringList positions;
    // Positions count unreadable records too, so the merged ids stay put when one turns bad.
    for (const auto& [position, playlist] : co_await PlaylistManager::getAllWithPositions()) {
        // Pads the gaps: readable records at 0 and 2 give the first id, an empty text and the
        // third id, so an index is always the stored position.
        while (positions.size() <= position)
            positions.append(QString());
        positions[position] = playlist.id;
        if (playlist.isActive)
            primaryId = playlist.id;
        // The active playlist is the primary already; a disabled one keeps its place in positions
        // but gets no service.
        if (playlist.enabled && !playlist.isActive)
            others.emplace(position, newService(playlist.config));
    }
    // The locked ids follow their categories into the catalogue built here.
    if (!primaryId.isEmpty())
        co_await ParentalService::followCatalogue(primaryId, positions);
    if (others.empty())
        co_return primary;
    co_return makeService<AggregateXtreamService>(std::move(primary), std::move(others));
}

// The old service stays in place until the new one is complete; a failed build leaves it there and
// throws to the caller.
QCoro::Task<void> IPTVAppState::_refreshService()
{
    QPointer<IPTVAppState> self(this);
    auto service = co_await _buildService();
    if (self)
        self->setService(std::move(service));
}

// Serves both the login screen and onRemotePlaylist, which show the text of what it throws. If
// this object goes away during a wait, the playlist stays stored and only the members and the
// service are left alone.
QCoro::Task<void> IPTVAppState::onLogin(XtreamConfig config)
{
    QPointer<IPTVAppState> self(this);
    // An account the list holds already is selected, not stored a second time.
    if (const auto stored = same_account::find(co_await PlaylistManager::getAll(), config)) {
        co_await same_account::select(*stored, config);
        co_await DbService::clear();
        if (!self)
            co_return;
        config.name = stored->config.name; // as select stored it
        self->_config = config;
        self->_playlistName = stored->name;
        co_await self->_refreshService();
        UiHost::showSnackBar(
            app_strings::tr(QStringLiteral("login.playlistExists"), {{QStringLiteral("name"), stored->name}}), 4s);
        co_return;
    }
    const QString id = PlaylistManager::generateId();
    // The default name goes to the stored playlist only; config.name stays empty.
    const QString name = config.name.isEmpty() ? kDefaultPlaylistName : config.name;
    PlaylistConfig playlist;
    playlist.id = id;
    playlist.name = name;
    playlist.config = config;
    playlist.addedAt = Clock::now();
    playlist.isActive = false; // setActive below makes it the only active one
    playlist.enabled = true;
    // Adding comes first: when the store is full nothing else has changed yet.
    if (!co_await PlaylistManager::add(playlist))
        throw std::runtime_error(PlaylistManager::limitReachedText().toStdString());
    co_await PlaylistManager::setActive(id);
    co_await DbService::clear();
    if (!self)
        co_return;
    self->_config = config;
    self->_playlistName = name;
    co_await self->_refreshService();
}

// The store is not written here: the playlist is expected to be active there already, because
// _buildService leaves the one marked active out of its others.
QCoro::Task<void> IPTVAppState::onPlaylistChanged(PlaylistConfig playlist)
{
    QPointer<IPTVAppState> self(this);
    co_await DbService::clear();
    if (!self)
        co_return;
    self->_config = playlist.config;
    self->_playlistName = playlist.name;
    co_await self->_refreshService();
}

// Removes the active playlist and moves on to the first one left; the login screen returns only
// when none remains.
QCoro::Task<void> IPTVAppState::onLogout()
{
    QPointer<IPTVAppState> self(this);
    if (const auto active = co_await PlaylistManager::getActive())
        co_await PlaylistManager::remove(active->id);
    co_await DbService::clear();
    const auto left = co_await PlaylistManager::getAll();
    if (!left.isEmpty()) {
        const PlaylistConfig& first = left.first();
        co_await PlaylistManager::setActive(first.id);
        if (!self)
            co_return;
        self->_config = first.config;
        self->_playlistName = first.name;
        co_await self->_refreshService();
        co_return;
    }
    if (!self)
        co_return;
    // Both are unset before setService emits rootChanged, so whoever answers that signal sees the
    // logged-out state.
    self->_config.reset();
    self->_playlistName.reset();
    self->setService(nullptr);
}

// A user name with a password, even an empty one, means a panel account; so does an address
// parseXtreamUrl understands; another web address is taken as an M3U list. The first case that
// applies decides, so an account refused there is not tried again as a list.
QCoro::Task<void> IPTVAppState::onRemotePlaylist(QString url, std::optional<QString> username,
                                                 std::optional<QString> password)
{
    QPointer<IPTVAppState> self(this);
    url = url.trimmed();
    if (url.isEmpty())
        co_return;

    // A phone names playlists on the network only. The reserved M3U user name would make its address
    // a path on this machine that every start reads whole (a device, a FIFO).
    std::optional<XtreamConfig> account;
    bool parsed = false;
    if (username && !username->isEmpty() && password) {
        if (*username != XtreamConfig::kM3uUser && isWebAddress(url)) {
            const QString host = hostOf(url, &parsed);
            // An unparsable address becomes the name itself, a valid one without a host gets the
            // default name, and otherwise the host is the name.
            const QString name = !parsed ? url : host.isEmpty() ? kDefaultPlaylistName : host;
            account = XtreamConfig{name, url, *username, *password};
        }
    } else if ((account = M3uParser::parseXtreamUrl(url))) {
        if (account->isM3u() || !isWebAddress(account->server))
            account.reset();
    } else if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
        const QString host = hostOf(url, &parsed);
        account = XtreamConfig{parsed && !host.isEmpty() ? host : QStringLiteral("M3U Playlist"), url,
                               XtreamConfig::kM3uUser, QString()};
    }

    const QPointer<QQuickItem> screenBefore = _navigatorKey->currentScreen();
    if (!account) {
        if (screenBefore)
            UiHost::showSnackBar(QStringLiteral("Could not read the playlist from your phone"), 4s);
        co_return;
    }
    try {
        // No wait comes before this call, so `this` is still alive here; after it only `self` may
        // be used.
        co_await onLogin(*account);
    } catch (const std::exception& e) {
        // The login screen shows its own failures; one pushed from a phone has only this.
        if (self && self->_navigatorKey->currentScreen())
            UiHost::showSnackBar(QString::fromUtf8(e.what()), 4s);
        co_return;
    }
    // onLogin also returns normally when this object was destroyed during its waits, hence the
    // check.
    if (self && self->_navigatorKey->currentScreen())
        UiHost::showSnackBar(QStringLiteral("Playlist added from your phone"), 4s);
}

// For callers that cannot await: the task runs on by itself.
void IPTVAppState::logout() { async::detached(onLogout()); }

// The playlist and its service are kept, so no rootChanged is needed.
void IPTVAppState::didHaveMemoryPressure()
{
    AppLog::d(log_tag::kMem, QStringLiteral("memory pressure — clearing image cache"));
    ImageCache::clear();
}
