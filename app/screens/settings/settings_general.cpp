/*
 * Serves the account, backup, sharing, log and general rows of the settings screen. The screen
 * hands in the service, the configuration and the user info, and accountChanged tells QML to
 * rebuild the account rows from them. Most invokables start a coroutine through runAction(), which
 * logs errors and reports the end; the backup actions catch their errors themselves to show them
 * to the user. A restore reaches beyond this object: it makes the playback, content and family
 * sections read their stored values again.
 */
#include "settings_general.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/http_client.h"
#include "base/pref_keys.h"
#include "base/site_links.h"
#include "base/version.h"
#include "l10n/app_strings.h"
#include "platform/clipboard.h"
#include "platform/url_opener.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/backup_service.h"
#include "settings_content.h"
#include "settings_dialogs.h"
#include "settings_family.h"
#include "settings_playback.h"
#include "settings_rows.h"

#include <QUrl>

using namespace settings_dialogs;

namespace {

QString tone(settings_rows::Tone t)
{
    switch (t) {
    case settings_rows::Tone::good: return QStringLiteral("good");
    case settings_rows::Tone::bad: return QStringLiteral("bad");
    case settings_rows::Tone::plain: break;
    }
    // Reached for the plain tone, which has no name of its own.
    return QString();
}
} // namespace

// The restored sections are used later without a null check, so they must be set and still exist
// when a backup is restored.
SettingsGeneral::SettingsGeneral(QObject* screen, const SettingsHandlers& handlers, Restored restored)
    : QObject(screen)
    , handlers_(handlers)
    , restored_(restored)
{
}

// ---- the account ----

void SettingsGeneral::setService(XtreamService* service)
{
    // The same service again changes nothing: its configuration is not read a second time and no
    // signal is raised.
    if (service_ == service)
        return;
    service_ = service;
    // A null service leaves the last configuration in place, so the account rows can still be
    // built.
    if (service)
        config_ = service->config();
    Q_EMIT accountChanged();
}

void SettingsGeneral::setConfig(const XtreamConfig& config)
{
    config_ = config;
    Q_EMIT accountChanged();
}

QVariant SettingsGeneral::userInfo() const { return userInfo_ ? QVariant::fromValue(*userInfo_) : QVariant(); }

void SettingsGeneral::setUserInfo(const QVariant& info)
{
    // Accepts exactly a UserInfo; any other value, an empty QVariant included, clears the stored
    // info.
    if (info.metaType() == QMetaType::fromType<UserInfo>())
        setUserInfo(std::optional<UserInfo>(info.value<UserInfo>()));
    else
        setUserInfo(std::optional<UserInfo>());
}

void SettingsGeneral::setUserInfo(const std::optional<UserInfo>& info)
{
    // Two empty optionals compare equal, so clearing twice raises one signal at most.
    if (userInfo_ == info)
        return;
    userInfo_ = info;
    Q_EMIT accountChanged();
}

QVariantList SettingsGeneral::accountRowList() const
{
    QVariantList out;
    for (const auto& row : settings_rows::accountRows(config_, userInfo_))
        out << QVariantMap{{QStringLiteral("label"), row.label},
                           {QStringLiteral("value"), row.value},
                           {QStringLiteral("tone"), tone(row.tone)}};
    return out;
}

QCoro::Task<void> SettingsGeneral::_logout()
{
    QPointer<SettingsGeneral> self(this);
    // Logout deletes the playlist and its stored password: it asks first.
    const int answer =
        co_await UiHost::ask(QStringLiteral("Logout"),
                             QStringLiteral("Log out of \"%1\"? The playlist and its saved password are removed "
                                            "from this device.")
                                 .arg(config_.name),
                             {QStringLiteral("Cancel"), QStringLiteral("Logout")}, true, 1);
    // Only button 1, Logout, goes on; the check of self comes first because handlers_ is read
    // through it.
    if (!self || answer != 1)
        co_return;
    // The screen goes with the pop: take the handler first.
    SettingsHandlers::Logout handler = self->handlers_.logout;
    // Neither self nor this is used from here on. The handler is a local of the coroutine, so it
    // survives the screen that the pop may destroy.
    UiHost::pop();
    if (handler)
        co_await handler();
}

// ---- the general switches and the version ----

QString SettingsGeneral::versionTitle() { return AppVersion::versionLine(); }

QString SettingsGeneral::versionSubtitle() { return QStringLiteral("This build: ") + AppVersion::notes(); }

void SettingsGeneral::startLoaders() { async::detached(_loadEnhancedSettings()); }

QCoro::Task<void> SettingsGeneral::_loadEnhancedSettings()
{
    // A missing preference falls back to the shared default and is not written back.
    confirmExit_ = readBool(pref::kConfirmExit, pref::kConfirmExitDefault);
    settingsLoaded_ = true;
    Q_EMIT settingsChanged();
    co_return;
}

QCoro::Task<void> SettingsGeneral::_toggleConfirmExit()
{
    if (settingsLoaded_) {
        // flip() throws when the write is refused, so the signal is raised only for a value that
        // was stored.
        flip(pref::kConfirmExit, confirmExit_);
        Q_EMIT settingsChanged();
    }
    co_return;
}

// ---- phone remote and sharing ----

QCoro::Task<void> SettingsGeneral::_openRemotePairing()
{
    // The name a phone shows for this screen once paired.
    co_await UiHost::push(QUrl(screen_url::kRemotePairScreen),
                          {{QStringLiteral("name"), QStringLiteral("Quendal on PC")}});
}

QCoro::Task<void> SettingsGeneral::_openRemoteControl()
{
    co_await UiHost::push(QUrl(screen_url::kRemoteControlScreen));
}

// Gives the text of the QR code, or an empty string when the playlist cannot be shared. An M3U
// playlist is shared as its own address; other accounts become a get.php link carrying the login.
QString SettingsGeneral::_configToQrData(const XtreamConfig& config)
{
    const QString base = config.baseUrl();
    // Strict parsing rejects a malformed address instead of repairing it. QUrl gives the scheme in
    // lower case, so the comparison below also matches one typed in capitals.
    const QUrl url(base, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (config.isM3u()) {
        // A phone cannot read this machine's files; a playlist on the web travels as its address.
        return web ? base : QString();
    }
    // The login screen reads back the scheme, host and port only: anything more would be lost.
    if (!web || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return QString();
    QString server = base;
    // The path added below starts with a slash, so one at the end is dropped: a base ending in
    // ":8080/" continues as ":8080/get.php", not ":8080//get.php".
    if (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    // The login values are encoded because a raw "&" in a password would start a new query item
    // and cut the password short.
    return server + QStringLiteral("/get.php?username=") + HttpClient::encodeQueryValue(config.username) +
           QStringLiteral("&password=") + HttpClient::encodeQueryValue(config.password) +
           QStringLiteral("&type=m3u_plus");
}

QCoro::Task<void> SettingsGeneral::_showShareQrDialog()
{
    const QString link = _configToQrData(config_);
    // Empty covers both a playlist file on this machine and a server address with parts the link
    // cannot carry.
    if (link.isEmpty()) {
        UiHost::showSnackBar(QStringLiteral("This playlist cannot be shared as a QR code."));
        co_return;
    }
    const QUrl base(config_.baseUrl());
    // The label under the code: an M3U playlist shows only its host, other accounts show
    // user@host. The password is not part of it.
    const QString who = config_.isM3u() ? base.host() : config_.username + QLatin1Char('@') + base.host();
    co_await UiHost::showDialog(
        QUrl(screen_url::kSettingsShareDialog),
        {{QStringLiteral("link"), link}, {QStringLiteral("name"), config_.name}, {QStringLiteral("account"), who}});
}

// ---- backups ----

QCoro::Task<void> SettingsGeneral::_createBackup()
{
    QPointer<SettingsGeneral> self(this);
    QString path;
    std::exception_ptr failure;
    // The error is held back and shown only after self has been checked. As it is handled here, it
    // does not reach the log through runAction().
    try {
        path = co_await BackupService::exportBackup();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        UiHost::showSnackBar(QStringLiteral("Backup failed: ") + errorText(failure));
        co_return;
    }
    const int answer = co_await UiHost::ask(
        QStringLiteral("Backup Created"),
        QStringLiteral("Backup saved to:\n%1\n\nThe file holds your playlists' passwords: keep it private.").arg(path),
        {QStringLiteral("Copy Path"), QStringLiteral("Done")});
    // Button 0 is Copy Path; Done needs no further work.
    if (answer == 0) {
        clipboard::setText(path);
        UiHost::showSnackBar(QStringLiteral("Path copied to clipboard"));
    }
}

QCoro::Task<void> SettingsGeneral::_restoreBackup()
{
    QPointer<SettingsGeneral> self(this);
    std::exception_ptr failure;
    // One try block covers every step from the picker to the last reload, so a failure at any
    // point ends in the same message below.
    try {
        const QVariant picked = co_await UiHost::showDialog(QUrl(screen_url::kSettingsFilePicker));
        const QUrl file = picked.toUrl();
        // A closed picker gives no valid file, and the restore ends without a message.
        if (!self || !picked.isValid() || file.isEmpty())
            co_return;
        const int answer = co_await UiHost::ask(
            QStringLiteral("Restore Backup"),
            QStringLiteral("This will overwrite your current settings, favorites, and watch history. Continue?"),
            {QStringLiteral("Cancel"), QStringLiteral("Restore")});
        if (!self || answer != 1)
            co_return;
        // A local file URL is turned into a plain path; any other address is passed on as text.
        const BackupService::Restore restored =
            co_await BackupService::restore(file.isLocalFile() ? file.toLocalFile() : file.toString());
        if (!self)
            co_return;
        // Two different outcomes: here the file could not be restored at all, while a count of 0
        // further down means it was accepted but restored nothing.
        if (!restored.ok) {
            UiHost::showSnackBar(QStringLiteral("Failed to restore backup. Invalid file format."));
            co_return;
        }
        // A document of this app whose data holds none of the keys a backup carries.
        if (restored.restored == 0) {
            UiHost::showSnackBar(app_strings::tr(QStringLiteral("settings.backupNothingRestored")));
            co_return;
        }
        // The sections that show what a backup holds read it again.
        auto player = self->restored_.playback->reloadRestored();
        // QCoro tasks start running when called, so all three reloads are under way before the
        // first wait. Calling them together also means that self is not needed between the waits;
        // moving a call below a co_await would need a new check.
        auto languages = self->restored_.content->reloadRestored();
        auto switches = self->_loadEnhancedSettings();
        co_await std::move(player);
        co_await std::move(languages);
        co_await std::move(switches);
        if (!self)
            co_return;
        // Starts only after the other three have ended; an exception in one of them skips it and
        // leads to the failure message.
        co_await self->restored_.family->reloadRestored();
        if (self)
            UiHost::showSnackBar(QStringLiteral("Backup restored successfully. Restart the app for full effect."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        UiHost::showSnackBar(QStringLiteral("Restore failed: ") + errorText(failure));
}

// ---- diagnostics and logs ----

void SettingsGeneral::_openDiagnostics()
{
    // Started without runAction(), so actionFinished() is not raised for this row. The screen gets
    // its own copy of the configuration inside the QVariant.
    async::detached(
        UiHost::push(QUrl(screen_url::kDiagnosticsScreen), {{QStringLiteral("config"), QVariant::fromValue(config_)}}));
}

QCoro::Task<void> SettingsGeneral::_showDebugLogs()
{
    QPointer<SettingsGeneral> self(this);
    QString text = co_await AppLog::readFile();
    // A log file that is empty or holds only white space is replaced by what dump() returns.
    if (text.trimmed().isEmpty())
        text = AppLog::dump();
    // Needed before the dialog opens, because the dialog is given this object.
    if (!self)
        co_return;
    const QVariant answer = co_await UiHost::showDialog(
        QUrl(screen_url::kSettingsLogDialog),
        {{QStringLiteral("text"), text}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
    // Only the answer "clear" empties the log; a dismissed dialog gives other text and leaves it
    // alone.
    if (answer.toString() == QLatin1String("clear"))
        AppLog::clear();
}

// Copies the text it is given and does not read the log again, so lines written since then are not
// included.
void SettingsGeneral::copyLogs(const QString& text)
{
    clipboard::setText(text);
    UiHost::showSnackBar(QStringLiteral("Logs copied to clipboard."));
}

// ---- what QML calls ----

void SettingsGeneral::logout() { runAction(this, _logout()); }
void SettingsGeneral::openRemotePairing() { runAction(this, _openRemotePairing()); }
void SettingsGeneral::openRemoteControl() { runAction(this, _openRemoteControl()); }
void SettingsGeneral::showShareQrDialog() { runAction(this, _showShareQrDialog()); }
void SettingsGeneral::createBackup() { runAction(this, _createBackup()); }
void SettingsGeneral::restoreBackup() { runAction(this, _restoreBackup()); }
void SettingsGeneral::toggleConfirmExit() { runAction(this, _toggleConfirmExit()); }
void SettingsGeneral::openDiagnostics() { _openDiagnostics(); }
void SettingsGeneral::showDebugLogs() { runAction(this, _showDebugLogs()); }
void SettingsGeneral::openPrivacyPolicy() { settings_general::openPage(SiteLinks::privacyPolicy()); }
void SettingsGeneral::openTermsOfService() { settings_general::openPage(SiteLinks::termsOfService()); }

// A missing address and one that could not be opened get different messages, and the second names
// the address. toDisplayString() leaves out a password contained in the URL.
void settings_general::openPage(const QUrl& url)
{
    // Without a word here, a row whose page cannot open would look as if it did nothing.
    if (url.isEmpty())
        UiHost::showSnackBar(app_strings::tr(QStringLiteral("settings.pageMissing")));
    else if (!UrlOpener::openExternal(url))
        UiHost::showSnackBar(
            app_strings::tr(QStringLiteral("settings.openFailed"), {{QStringLiteral("url"), url.toDisplayString()}}));
}
