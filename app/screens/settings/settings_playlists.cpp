/*
 * Runs the playlist rows of the settings screen: it lists the stored playlists and adds, switches,
 * renames, deletes and turns them on or off. PlaylistManager holds the real list; playlists_ is a
 * copy for display, read again after changes that leave the screen open. QML names a row by id,
 * playlistById turns that into a copy of the playlist, and a task works on the copy. Changes that
 * affect what the app shows go to the app root through the playlistChanged or logout handler,
 * started detached. A handler is copied out before the settings screen is popped, since the pop
 * can destroy this object.
 */
#include "settings_playlists.h"

#include "base/clock.h"
#include "base/detached.h"
#include "l10n/app_strings.h"
#include "screens/login/login_screen.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/playlist_manager.h"
#include "services/user/same_account.h"
#include "settings_dialogs.h"
#include "settings_rows.h"

#include <QPointer>

#include <stdexcept>

using namespace settings_dialogs;

namespace {
// The playlist row's menu: what each entry runs, in order, and the texts shown.
QStringList playlistMenuValues(bool active)
{
    // The order matters twice: the chosen index is looked up in this list, and playlistMenu marks
    // the last entry as the dangerous one, so "delete" has to stay at the end.
    QStringList values;
    if (!active)
        values << QStringLiteral("switch");
    values << QStringLiteral("rename") << QStringLiteral("delete");
    return values;
}

QVariantMap playlistMenu(const QStringList& values)
{
    QStringList labels;
    // One label per value, in the same order, so an index into the labels is also an index into
    // the values. A value that is neither of the two tested here is labelled Delete, so a new
    // entry needs its own case.
    for (const QString& v : values)
        labels << (v == QLatin1String("switch")   ? QStringLiteral("Switch to this")
                   : v == QLatin1String("rename") ? QStringLiteral("Rename")
                                                  : QStringLiteral("Delete"));
    // The index of Delete: 1 for the two entries of an active playlist, 2 for the three of an
    // inactive one.
    return {{QStringLiteral("title"), QString()},
            {QStringLiteral("options"), labels},
            {QStringLiteral("danger"), labels.size() - 1}};
}
} // namespace

// The screen is the QObject parent and deletes this section with itself, which is why the
// coroutines below hold a QPointer.
SettingsPlaylists::SettingsPlaylists(QObject* screen, const SettingsHandlers& handlers)
    : QObject(screen)
    , handlers_(handlers)
{
}

// QML gets a snapshot in plain maps; `id` is the value the invokables below take to find the
// playlist again.
QVariantList SettingsPlaylists::playlistList() const
{
    QVariantList out;
    for (const PlaylistConfig& p : playlists_)
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("name"), p.name},
                           {QStringLiteral("server"), settings_rows::shownServer(p.config)},
                           {QStringLiteral("active"), p.isActive},
                           {QStringLiteral("enabled"), p.enabled}};
    return out;
}

// False until the first load, when the empty list would otherwise look like room for more.
bool SettingsPlaylists::canAddPlaylist() const
{
    return playlistsLoaded_ && playlists_.size() < PlaylistManager::kMaxPlaylists;
}

QString SettingsPlaylists::playlistCountText() const
{
    return QStringLiteral("%1/%2 playlists").arg(playlists_.size()).arg(PlaylistManager::kMaxPlaylists);
}

// Returns a copy, since a task waiting on a dialog can outlive a reload that replaces playlists_.
// An id no longer in the list gives nullopt, and the callers then do nothing.
std::optional<PlaylistConfig> SettingsPlaylists::playlistById(const QString& id) const
{
    for (const PlaylistConfig& p : playlists_) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

void SettingsPlaylists::startLoaders() { async::detached(_loadPlaylists()); }

QCoro::Task<void> SettingsPlaylists::_loadPlaylists()
{
    // The list goes into a local first and is assigned only if the object is still there after the
    // wait.
    QPointer<SettingsPlaylists> self(this);
    const QList<PlaylistConfig> all = co_await PlaylistManager::getAll();
    if (!self)
        co_return;
    self->playlists_ = all;
    self->playlistsLoaded_ = true;
    Q_EMIT self->playlistsChanged();
}

// Hands the store's active playlist to the app root again after a change to the set of playlists.
// Nothing is handed over if there is no active playlist, no handler, or the screen went while the
// store was asked. The caller does not wait for the root's work.
QCoro::Task<void> SettingsPlaylists::handActive()
{
    QPointer<SettingsPlaylists> self(this);
    const std::optional<PlaylistConfig> active = co_await PlaylistManager::getActive();
    SettingsHandlers::PlaylistChanged handler =
        self ? self->handlers_.playlistChanged : SettingsHandlers::PlaylistChanged();
    if (active && handler)
        async::detached(handler(*active));
}

QCoro::Task<void> SettingsPlaylists::_addPlaylist()
{
    QPointer<SettingsPlaylists> self(this);
    // The login screen calls back with each verified account.
    const LoginScreenState::LoginHandler add = [self](XtreamConfig config) {
        // The lambda is no coroutine itself: it passes its pointer by value to addThrough, whose
        // frame keeps its own copy. A coroutine lambda would read its captures from the closure,
        // which may be gone when it resumes.
        return addThrough(self, std::move(config));
    };
    co_await UiHost::push(QUrl(screen_url::kLoginScreen), {{QStringLiteral("addMode"), true},
                                                           {QStringLiteral("loginHandler"), QVariant::fromValue(add)}});
}

// A login that arrives after the settings section has gone ends quietly here, with nothing stored.
QCoro::Task<void> SettingsPlaylists::addThrough(QPointer<SettingsPlaylists> self, XtreamConfig config)
{
    if (self)
        co_await self->_addFromLogin(std::move(config));
}

// The login page is popped only after the store has taken the account, because a failure has to
// reach that page while it is still open.
QCoro::Task<void> SettingsPlaylists::_addFromLogin(XtreamConfig config)
{
    QPointer<SettingsPlaylists> self(this);
    // The store appends whatever it is given; the same account twice would double every list.
    if (const auto stored = same_account::find(co_await PlaylistManager::getAll(), config)) {
        // A known account adds no entry: the stored playlist goes to select together with the
        // fresh login data, and the message uses its stored name.
        co_await same_account::select(*stored, config);
        co_await handActive();
        if (!self)
            co_return;
        UiHost::pop();
        async::detached(self->_loadPlaylists());
        UiHost::showSnackBar(
            app_strings::tr(QStringLiteral("login.playlistExists"), {{QStringLiteral("name"), stored->name}}));
        co_return;
    }
    PlaylistConfig playlist;
    playlist.id = PlaylistManager::generateId();
    // An account without a name gets a fixed one, so its row is not blank. The playlist is given
    // to the store enabled but not active: adding does not ask for a switch.
    playlist.name = config.name.isEmpty() ? QStringLiteral("My IPTV") : config.name;
    playlist.config = config;
    playlist.addedAt = Clock::now();
    playlist.isActive = false;
    playlist.enabled = true;
    // The login screen shows this failure and stays open.
    if (!co_await PlaylistManager::add(playlist))
        throw std::runtime_error(PlaylistManager::limitReachedText().toStdString());
    // The new playlist is enabled and so belongs in the merged catalogue; the active one is handed
    // over again to have that rebuilt.
    co_await handActive();
    if (!self)
        co_return;
    UiHost::pop();
    async::detached(self->_loadPlaylists());
    UiHost::showSnackBar(QStringLiteral("Playlist \"%1\" added").arg(playlist.name));
}

QCoro::Task<void> SettingsPlaylists::_switchPlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsPlaylists> self(this);
    // Stored before the page closes and the root is told, so an exception here leaves the screen
    // open and the root on the old playlist.
    co_await PlaylistManager::setActive(playlist.id);
    if (!self)
        co_return;
    SettingsHandlers::PlaylistChanged handler = self->handlers_.playlistChanged; // the screen goes with the pop
    UiHost::pop();
    // This copy dates from before setActive, when the playlist was still inactive, so the flag is
    // raised for the root.
    if (handler)
        async::detached(handler(playlist.copyWith(std::nullopt, std::nullopt, true)));
}

QCoro::Task<void> SettingsPlaylists::_showPlaylistMenu(PlaylistConfig playlist)
{
    QPointer<SettingsPlaylists> self(this);
    const QStringList values = playlistMenuValues(playlist.isActive);
    // A negative index means no usable choice and becomes an empty string, which matches none of
    // the branches below. Index 1 is "rename" for an inactive playlist but "delete" for the active
    // one, so the lookup must use the same `values` the menu was built from.
    const int index = chosenIndex(
        co_await UiHost::showDialog(QUrl(screen_url::kSettingsChoiceDialog), playlistMenu(values)), values.size());
    const QString value = index < 0 ? QString() : values.at(index);
    if (!self)
        co_return;
    // The chosen action is awaited, not detached, so the menu's task lasts until the action is
    // done too.
    if (value == QLatin1String("switch"))
        co_await self->_switchPlaylist(playlist);
    else if (value == QLatin1String("rename"))
        co_await self->_renamePlaylist(playlist);
    else if (value == QLatin1String("delete"))
        co_await self->_confirmDeletePlaylist(playlist);
}

QCoro::Task<void> SettingsPlaylists::_renamePlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsPlaylists> self(this);
    // Trimmed, so a name of blanks counts as empty and, like a result without text, leaves the
    // playlist as it is.
    const QString name = (co_await UiHost::showDialog(QUrl(screen_url::kSettingsTextDialog),
                                                      {{QStringLiteral("title"), QStringLiteral("Rename Playlist")},
                                                       {QStringLiteral("text"), playlist.name},
                                                       {QStringLiteral("hint"), QStringLiteral("Playlist name")}}))
                             .toString()
                             .trimmed();
    if (!self || name.isEmpty())
        co_return;
    co_await self->_doRenamePlaylist(std::move(playlist), name);
}

QCoro::Task<void> SettingsPlaylists::_doRenamePlaylist(PlaylistConfig playlist, QString name)
{
    QPointer<SettingsPlaylists> self(this);
    co_await PlaylistManager::update(playlist.copyWith(name));
    if (!self)
        co_return;
    // Waits for the fresh list, so the row carries the new name before the message appears.
    co_await self->_loadPlaylists();
    if (self)
        UiHost::showSnackBar(QStringLiteral("Renamed to \"%1\"").arg(name));
}

QCoro::Task<void> SettingsPlaylists::_confirmDeletePlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsPlaylists> self(this);
    const int answer = co_await UiHost::ask(QStringLiteral("Delete Playlist"),
                                            QStringLiteral("Remove \"%1\"? This cannot be undone.").arg(playlist.name),
                                            {QStringLiteral("Cancel"), QStringLiteral("Delete")}, true, 1);
    if (!self || answer != 1)
        co_return;
    // The row's copy may be old by the time the question is answered, and after remove() the entry
    // is gone, so both flags are read from the store in between. If the id is not found, the
    // copy's flags stand.
    const QList<PlaylistConfig> before = co_await PlaylistManager::getAll();
    bool wasActive = playlist.isActive;
    bool wasMerged = playlist.enabled;
    for (const PlaylistConfig& p : before) {
        if (p.id == playlist.id) {
            wasActive = p.isActive;
            wasMerged = p.enabled;
        }
    }
    co_await PlaylistManager::remove(playlist.id);
    if (!self)
        co_return;
    async::detached(self->_loadPlaylists());
    UiHost::showSnackBar(QStringLiteral("\"%1\" deleted").arg(playlist.name));
    // Neither active nor merged: what the app shows does not depend on it, so the root is not
    // told.
    if (!wasActive && !wasMerged)
        co_return;
    // Read after the removal, so an empty list means that the last playlist went.
    const QList<PlaylistConfig> left = co_await PlaylistManager::getAll();
    if (!self)
        co_return;
    if (!wasActive) {
        // Its titles are in the merged catalogue: the catalogue is built again without them.
        co_await self->handActive();
        co_return;
    }
    // The active playlist is gone, so the settings close and the first one left takes over: with A
    // active and B and C after it, deleting A hands over B.
    if (!left.isEmpty()) {
        SettingsHandlers::PlaylistChanged handler = self->handlers_.playlistChanged;
        UiHost::pop();
        if (handler)
            async::detached(handler(left.first()));
        co_return;
    }
    // With no playlist left to hand over, the app logs out instead.
    SettingsHandlers::Logout logout = self->handlers_.logout;
    UiHost::pop();
    if (logout)
        async::detached(logout());
}

QCoro::Task<void> SettingsPlaylists::_togglePlaylist(PlaylistConfig playlist, bool on)
{
    QPointer<SettingsPlaylists> self(this);
    if (!on) {
        // Counts the playlists that are on, this one included: with two on, one may go off; with
        // one, the request is refused and nothing is stored. Nothing has been awaited yet, so
        // playlists_ can be read without testing self.
        const auto stillOn =
            std::count_if(playlists_.begin(), playlists_.end(), [](const PlaylistConfig& p) { return p.enabled; });
        if (stillOn <= 1) {
            UiHost::showSnackBar(QStringLiteral("At least one playlist must stay on."));
            co_return;
        }
    }
    co_await PlaylistManager::setEnabled(playlist.id, on);
    if (!self)
        co_return;
    // The active playlist stays the same in these cases, so reloading the rows and handing it over
    // again is enough. Only turning the active one off needs a successor, which the rest of the
    // method picks.
    if (on || !playlist.isActive) {
        co_await self->_loadPlaylists();
        if (self)
            co_await self->handActive();
        co_return;
    }
    const QList<PlaylistConfig> all = co_await PlaylistManager::getAll();
    // first() below needs a list that is not empty.
    if (all.isEmpty())
        co_return;
    // The first entry is the fallback for a list with none enabled. With A just turned off, B off
    // and C on, the loop passes A and B and settles on C.
    PlaylistConfig next = all.first();
    for (const PlaylistConfig& p : all) {
        if (p.enabled) {
            next = p;
            break;
        }
    }
    co_await PlaylistManager::setActive(next.id);
    if (!self)
        co_return;
    // Unlike a switch, this leaves the settings open, so the rows are read again. If the screen
    // goes during that wait, the handler stays empty and the hand-over is skipped.
    co_await self->_loadPlaylists();
    SettingsHandlers::PlaylistChanged handler =
        self ? self->handlers_.playlistChanged : SettingsHandlers::PlaylistChanged();
    // `next` was read before setActive, hence the raised flag, as in _switchPlaylist.
    if (handler)
        async::detached(handler(next.copyWith(std::nullopt, std::nullopt, true)));
}

// ---- what QML calls ----

void SettingsPlaylists::addPlaylist() { runAction(this, _addPlaylist()); }

void SettingsPlaylists::switchPlaylist(const QString& id)
{
    // Choosing the playlist that is already active starts no task, so the screen stays open and
    // the root is not told.
    const auto p = playlistById(id);
    if (p && !p->isActive)
        runAction(this, _switchPlaylist(*p));
}

void SettingsPlaylists::showPlaylistMenu(const QString& id)
{
    if (const auto p = playlistById(id))
        runAction(this, _showPlaylistMenu(*p));
}

void SettingsPlaylists::togglePlaylist(const QString& id)
{
    // QML sends only the id; the wanted state is the opposite of the flag in playlists_ at the
    // time of the call.
    if (const auto p = playlistById(id))
        runAction(this, _togglePlaylist(*p, !p->enabled));
}
