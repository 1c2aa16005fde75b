#include "settings_screen.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/http_client.h"
#include "base/preferences.h"
#include "platform/clipboard.h"
#include "platform/url_opener.h"
#include "screens/login/login_screen.h"
#include "services/enrichment/imdb_service.h"
#include "services/ui/app_locale.h"
#include "services/ui/navigator.h"
#include "services/db/db_service.h"
#include "services/downloads/download_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/user/autoplay_setting.h"
#include "services/user/backup_service.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"
#include "site_links.h"
#include "version.h"
#include "l10n/app_strings.h"

#include <QQuickItem>
#include <QUrl>

#include <exception>
#include <stdexcept>

using settings_rows::Choice;

// (QStringLiteral does not compile inside coroutine bodies with this compiler; the texts and keys
// the coroutines use live here.)
namespace {
QString keyBufferSize() { return QStringLiteral("setting_buffer_size"); }
QString keySkipDuration() { return QStringLiteral("setting_skip_duration"); }
QString keyAutoplayNext() { return QStringLiteral("setting_autoplay_next"); }
QString keyResumeLastChannel() { return QStringLiteral("setting_resume_last_channel"); }
QString keyEpgUpdateInterval() { return QStringLiteral("setting_epg_update_interval"); }
QString keyEpgPastDays() { return QStringLiteral("setting_epg_past_days"); }
QString keyConfirmExit() { return QStringLiteral("setting_confirm_exit"); }
QString keyMetadataLanguage() { return QStringLiteral("metadata_language"); }
// The download manager reads these two afresh at every use.
QString keyStorageLimit() { return QStringLiteral("download_storage_limit_gb"); }
QString keyExpiryHours() { return QStringLiteral("download_expiry_hours"); }

QString clearEpgTitle() { return QStringLiteral("Clear EPG Data"); }
QString clearEpgText() { return QStringLiteral("This will remove all cached program guide data."); }
QStringList clearEpgButtons() { return {QStringLiteral("Cancel"), QStringLiteral("Clear")}; }
QString epgCleared() { return QStringLiteral("EPG data cleared."); }
QString logoutTitle() { return QStringLiteral("Logout"); }
QString logoutText(const QString& name)
{
    return QStringLiteral("Log out of \"%1\"? The playlist and its saved password are removed from this device.")
        .arg(name);
}
QStringList logoutButtons() { return {QStringLiteral("Cancel"), QStringLiteral("Logout")}; }
QString storageTitle() { return QStringLiteral("Storage Limit"); }
QString expiryTitle() { return QStringLiteral("Keep Recordings For"); }
QUrl choiceDialog() { return QUrl(QStringLiteral("qrc:/Quendal/screens/settings/SettingsChoiceDialog.qml")); }
QUrl settingsDialog(const char* name)
{
    return QUrl(QStringLiteral("qrc:/Quendal/screens/settings/") + QLatin1String(name) + QStringLiteral(".qml"));
}
QUrl pairScreen() { return QUrl(QStringLiteral("qrc:/Quendal/screens/remote/RemotePairScreen.qml")); }
QUrl remoteScreen() { return QUrl(QStringLiteral("qrc:/Quendal/screens/remote/RemoteControlScreen.qml")); }
QUrl diagnosticsScreen() { return QUrl(QStringLiteral("qrc:/Quendal/screens/diagnostics/DiagnosticsScreen.qml")); }
QUrl loginScreen() { return QUrl(QStringLiteral("qrc:/Quendal/screens/login/LoginScreen.qml")); }
QUrl addProfileDialog() { return QUrl(QStringLiteral("qrc:/Quendal/screens/home/AddProfileDialog.qml")); }
// The name a phone shows for this screen once paired.
QString pairingName() { return QStringLiteral("Quendal on PC"); }
QString keyLangFilter() { return QStringLiteral("setting_lang_filter"); }
QString english() { return QStringLiteral("en"); }
QString filterSaved() { return QStringLiteral("Filter saved \u2014 switch tabs or categories to apply."); }
QString notShareable() { return QStringLiteral("This playlist cannot be shared as a QR code."); }
QString backupTitle() { return QStringLiteral("Backup Created"); }
QString backupText(const QString& path)
{
    return QStringLiteral("Backup saved to:\n%1\n\nThe file holds your playlists' passwords: keep it private.")
        .arg(path);
}
QStringList backupButtons() { return {QStringLiteral("Copy Path"), QStringLiteral("Done")}; }
QString pathCopied() { return QStringLiteral("Path copied to clipboard"); }
QString backupFailed(const QString& why) { return QStringLiteral("Backup failed: ") + why; }
QString restoreTitle() { return QStringLiteral("Restore Backup"); }
QString restoreText()
{
    return QStringLiteral("This will overwrite your current settings, favorites, and watch history. Continue?");
}
QStringList restoreButtons() { return {QStringLiteral("Cancel"), QStringLiteral("Restore")}; }
QString restored() { return QStringLiteral("Backup restored successfully. Restart the app for full effect."); }
QString restoreRefused() { return QStringLiteral("Failed to restore backup. Invalid file format."); }
QString restoreFailed(const QString& why) { return QStringLiteral("Restore failed: ") + why; }
QString logsCopied() { return QStringLiteral("Logs copied to clipboard."); }
QString clearAnswer() { return QStringLiteral("clear"); }
QString textKey() { return QStringLiteral("text"); }
QString addedText(const QString& name) { return QStringLiteral("Playlist \"%1\" added").arg(name); }
QString defaultPlaylistName() { return QStringLiteral("My IPTV"); }
QString renameTitle() { return QStringLiteral("Rename Playlist"); }
QString renamedText(const QString& name) { return QStringLiteral("Renamed to \"%1\"").arg(name); }
QString deleteTitle() { return QStringLiteral("Delete Playlist"); }
QString deleteText(const QString& name) { return QStringLiteral("Remove \"%1\"? This cannot be undone.").arg(name); }
QStringList deleteButtons() { return {QStringLiteral("Cancel"), QStringLiteral("Delete")}; }
QString deletedText(const QString& name) { return QStringLiteral("\"%1\" deleted").arg(name); }
QString oneMustStayOn() { return QStringLiteral("At least one playlist must stay on."); }
QString deleteProfileTitle() { return QStringLiteral("Delete Profile"); }
QString deleteProfileText(const QString& name)
{
    return QStringLiteral("Delete \"%1\"? This profile's watch history and favorites will be lost.").arg(name);
}
QString wrongCurrentPin() { return QStringLiteral("Incorrect current PIN"); }
QString pinsDiffer() { return QStringLiteral("PINs do not match"); }
QString pinSet() { return QStringLiteral("PIN set successfully"); }
QString wrongPin() { return QStringLiteral("Incorrect PIN"); }
QString pinRemovedText() { return QStringLiteral("PIN removed. Parental controls disabled."); }
QString isChangeKey() { return QStringLiteral("isChange"); }
QString appLanguageTitle() { return QStringLiteral("settings.appLanguage"); }
QString synopsisTitle() { return QStringLiteral("Synopsis language"); }
QString filterModeTitle() { return QStringLiteral("Filter Mode"); }
QString customTitle() { return QStringLiteral("Custom Categories"); }

QVariantMap choiceList(const QString& title, const QStringList& options, int current,
                       const QStringList& descriptions = {})
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("options"), options},
            {QStringLiteral("current"), current},
            {QStringLiteral("radios"), true},
            {QStringLiteral("descriptions"), descriptions}};
}

int chosenIndex(const QVariant& answer, qsizetype count)
{
    bool ok = false;
    const int index = answer.toInt(&ok);
    return ok && index >= 0 && index < count ? index : -1;
}

QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

const QStringList& appLanguageCodes()
{
    static const auto* codes = new QStringList{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("ar")};
    return *codes;
}

const QList<ContentFilterMode>& filterModes()
{
    static const auto* modes = new QList<ContentFilterMode>{ContentFilterMode::off, ContentFilterMode::family,
                                                            ContentFilterMode::kidSafe, ContentFilterMode::custom};
    return *modes;
}

// The playlist row's menu: what each entry runs, in order, and the texts shown.
QStringList playlistMenuValues(bool active)
{
    QStringList values;
    if (!active)
        values << QStringLiteral("switch");
    values << QStringLiteral("rename") << QStringLiteral("delete");
    return values;
}

QVariantMap playlistMenu(const QStringList& values)
{
    QStringList labels;
    for (const QString& v : values)
        labels << (v == QLatin1String("switch") ? QStringLiteral("Switch to this")
                   : v == QLatin1String("rename") ? QStringLiteral("Rename")
                                                  : QStringLiteral("Delete"));
    return {{QStringLiteral("title"), QString()},
            {QStringLiteral("options"), labels},
            {QStringLiteral("danger"), labels.size() - 1}};
}

SettingsScreenState::LogoutHandler& appLogout()
{
    static auto* handler = new SettingsScreenState::LogoutHandler;
    return *handler;
}

SettingsScreenState::PlaylistHandler& appPlaylistChanged()
{
    static auto* handler = new SettingsScreenState::PlaylistHandler;
    return *handler;
}

QVariantMap choiceProperties(const QString& title, const QList<Choice>& choices, qint64 current)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("options"), settings_rows::optionLabels(choices, int(current))},
            {QStringLiteral("current"), settings_rows::currentIndex(choices, int(current))}};
}

// The chosen option's value; none when the dialog was dismissed.
QCoro::Task<std::optional<int>> askChoice(QString title, QList<Choice> choices, qint64 current)
{
    const QVariant answer = co_await UiHost::showDialog(choiceDialog(), choiceProperties(title, choices, current));
    bool ok = false;
    const int index = answer.toInt(&ok);
    if (!ok || index < 0 || index >= choices.size())
        co_return std::nullopt;
    co_return choices.at(index).value;
}

void failedWrite(const QString& key)
{
    throw std::runtime_error(QStringLiteral("could not store %1: %2").arg(key, Preferences::lastError()).toStdString());
}

void writeInt(const QString& key, qint64 value)
{
    if (!Preferences::setInt(key, value))
        failedWrite(key);
}

qint64 readInt(const QString& key, qint64 fallback) { return Preferences::getInt(key).value_or(fallback); }
bool readBool(const QString& key, bool fallback) { return Preferences::getBool(key).value_or(fallback); }

QString tone(settings_rows::Tone t)
{
    switch (t) {
    case settings_rows::Tone::good:
        return QStringLiteral("good");
    case settings_rows::Tone::bad:
        return QStringLiteral("bad");
    case settings_rows::Tone::plain:
        break;
    }
    return QString();
}
} // namespace

SettingsScreenState::SettingsScreenState(QObject* parent) : QObject(parent) {}

SettingsScreenState::~SettingsScreenState() = default;

void SettingsScreenState::setAppHandlers(LogoutHandler logout, PlaylistHandler playlistChanged)
{
    appLogout() = std::move(logout);
    appPlaylistChanged() = std::move(playlistChanged);
}

void SettingsScreenState::start()
{
    if (started_)
        return;
    started_ = true;
    async::detached(_loadProfiles());
    async::detached(_loadParentalSettings());
    async::detached(_loadEnhancedSettings());
    async::detached(_loadContentWarningSettings());
    async::detached(_loadPlaylists());
    async::detached(_loadRecordingSettings());
}

void SettingsScreenState::setService(XtreamService* service)
{
    if (service_ == service)
        return;
    service_ = service;
    if (service)
        config_ = service->config();
    Q_EMIT accountChanged();
}

void SettingsScreenState::setConfig(const XtreamConfig& config)
{
    config_ = config;
    Q_EMIT accountChanged();
}

QVariant SettingsScreenState::userInfo() const { return userInfo_ ? QVariant::fromValue(*userInfo_) : QVariant(); }

void SettingsScreenState::setUserInfo(const QVariant& info)
{
    if (info.metaType() == QMetaType::fromType<UserInfo>())
        setUserInfo(std::optional<UserInfo>(info.value<UserInfo>()));
    else
        setUserInfo(std::optional<UserInfo>());
}

void SettingsScreenState::setUserInfo(const std::optional<UserInfo>& info)
{
    if (userInfo_ == info)
        return;
    userInfo_ = info;
    Q_EMIT accountChanged();
}

QVariantList SettingsScreenState::accountRowList() const
{
    QVariantList out;
    for (const auto& row : settings_rows::accountRows(config_, userInfo_))
        out << QVariantMap{{QStringLiteral("label"), row.label},
                           {QStringLiteral("value"), row.value},
                           {QStringLiteral("tone"), tone(row.tone)}};
    return out;
}

// ---- what the rows show ----

QVariantList SettingsScreenState::profileList() const
{
    QVariantList out;
    const QString active = ProfileService::activeProfileId();
    for (const Profile& p : profiles_) {
        const bool isActive = p.id == active;
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("name"), p.name},
                           {QStringLiteral("avatar"), p.avatar},
                           {QStringLiteral("isKid"), p.isKid},
                           {QStringLiteral("active"), isActive},
                           {QStringLiteral("canDelete"), !isActive && profiles_.size() > 1}};
    }
    return out;
}

bool SettingsScreenState::canAddProfile() const
{
    return profilesLoaded_ && profiles_.size() < ProfileService::kMaxProfiles;
}

QString SettingsScreenState::profileCountText() const
{
    return QStringLiteral("%1 of %2 profiles").arg(profiles_.size()).arg(ProfileService::kMaxProfiles);
}

QString SettingsScreenState::lockedText() const
{
    return QStringLiteral("%1 locked").arg(lockedCategories_.size());
}

QString SettingsScreenState::bufferSizeText() const
{
    return settingsLoaded_ ? settings_rows::bufferText(bufferSize_) : QString();
}

QString SettingsScreenState::skipText() const
{
    return settingsLoaded_ ? settings_rows::skipText(skipDuration_) : QString();
}

QString SettingsScreenState::epgIntervalText() const
{
    return settingsLoaded_ ? settings_rows::epgIntervalText(epgUpdateInterval_) : QString();
}

QString SettingsScreenState::pastDaysText() const
{
    return settingsLoaded_ ? settings_rows::pastDaysText(epgPastDays_) : QString();
}

QString SettingsScreenState::metadataLanguageLabel() const
{
    return settingsLoaded_ ? settings_rows::metadataLanguageLabel(metadataLanguage_) : QString();
}

QString SettingsScreenState::filterModeText() const
{
    return warningsLoaded_ ? settings_rows::filterModeTitle(cwSettings_.mode) : QString();
}

QString SettingsScreenState::customCountText() const
{
    return QStringLiteral("%1 selected").arg(cwSettings_.customCategories.size());
}

QVariantList SettingsScreenState::playlistList() const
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

bool SettingsScreenState::canAddPlaylist() const
{
    return playlistsLoaded_ && playlists_.size() < PlaylistManager::kMaxPlaylists;
}

QString SettingsScreenState::playlistCountText() const
{
    return QStringLiteral("%1/%2 playlists").arg(playlists_.size()).arg(PlaylistManager::kMaxPlaylists);
}

QString SettingsScreenState::storageLimitText() const
{
    return recordingsLoaded_ ? settings_rows::storageText(storageLimitGb_) : QString();
}

QString SettingsScreenState::expiryText() const
{
    return recordingsLoaded_ ? settings_rows::expiryText(expiryHours_) : QString();
}

QStringList SettingsScreenState::avatars() { return Profile::avatars(); }

bool SettingsScreenState::englishOnly() { return ContentLangFilter::mode() == QLatin1String("en"); }

QString SettingsScreenState::versionTitle() { return AppVersion::versionLine(); }

QString SettingsScreenState::versionSubtitle() { return QStringLiteral("This build: ") + AppVersion::notes(); }

// ---- loaders ----

QCoro::Task<void> SettingsScreenState::_loadProfiles()
{
    QPointer<SettingsScreenState> self(this);
    const QList<Profile> profiles = co_await ProfileService::getProfiles();
    if (!self)
        co_return;
    self->profiles_ = profiles;
    self->profilesLoaded_ = true;
    Q_EMIT self->profilesChanged();
}

QCoro::Task<void> SettingsScreenState::_loadParentalSettings()
{
    QPointer<SettingsScreenState> self(this);
    const bool enabled = co_await ParentalService::isEnabled();
    const bool pin = co_await ParentalService::hasPin();
    const QStringList locked = co_await ParentalService::getLockedCategories();
    if (!self)
        co_return;
    self->parentalEnabled_ = enabled;
    self->hasPin_ = pin;
    self->lockedCategories_ = locked;
    self->parentalLoaded_ = true;
    Q_EMIT self->parentalChanged();
}

QCoro::Task<void> SettingsScreenState::_loadEnhancedSettings()
{
    // The store answers at once; a key that is missing or holds another type reads as the default.
    bufferSize_ = readInt(keyBufferSize(), 32);
    skipDuration_ = readInt(keySkipDuration(), 10);
    autoplayNext_ = autoplay_setting::isOn(); // what the player will honour
    resumeLastChannel_ = readBool(keyResumeLastChannel(), true);
    epgUpdateInterval_ = readInt(keyEpgUpdateInterval(), 12);
    epgPastDays_ = readInt(keyEpgPastDays(), 3);
    confirmExit_ = readBool(keyConfirmExit(), true);
    metadataLanguage_ = Preferences::getString(keyMetadataLanguage()).value_or(metadataLanguage_);
    settingsLoaded_ = true;
    Q_EMIT settingsChanged();
    co_return;
}

QCoro::Task<void> SettingsScreenState::_loadContentWarningSettings()
{
    QPointer<SettingsScreenState> self(this);
    const ContentWarningSettings loaded = co_await ContentWarningSettings::load();
    if (!self)
        co_return;
    self->cwSettings_ = loaded;
    self->warningsLoaded_ = true;
    Q_EMIT self->warningsChanged();
}

QCoro::Task<void> SettingsScreenState::_loadPlaylists()
{
    QPointer<SettingsScreenState> self(this);
    const QList<PlaylistConfig> all = co_await PlaylistManager::getAll();
    if (!self)
        co_return;
    self->playlists_ = all;
    self->playlistsLoaded_ = true;
    Q_EMIT self->playlistsChanged();
}

QCoro::Task<void> SettingsScreenState::_loadRecordingSettings()
{
    // The download manager's own reading, so that the row shows the limit it enforces.
    QPointer<SettingsScreenState> self(this);
    const double limit = co_await DownloadService::getStorageLimitGb();
    const qint64 expiry = co_await DownloadService::getExpiryHours();
    if (!self)
        co_return;
    self->storageLimitGb_ = limit;
    self->expiryHours_ = expiry;
    self->recordingsLoaded_ = true;
    Q_EMIT self->recordingsChanged();
}

// ---- actions ----

qint64& SettingsScreenState::mirror(IntSetting which)
{
    switch (which) {
    case IntSetting::skipDuration:
        return skipDuration_;
    case IntSetting::epgUpdateInterval:
        return epgUpdateInterval_;
    case IntSetting::epgPastDays:
        return epgPastDays_;
    case IntSetting::bufferSize:
        break;
    }
    return bufferSize_;
}

SettingsScreenState::IntRow SettingsScreenState::intRow(IntSetting which)
{
    switch (which) {
    case IntSetting::skipDuration:
        return {keySkipDuration(), QStringLiteral("Skip Duration"), settings_rows::skipChoices()};
    case IntSetting::epgUpdateInterval:
        return {keyEpgUpdateInterval(), QStringLiteral("EPG Update Interval"), settings_rows::epgIntervalChoices()};
    case IntSetting::epgPastDays:
        return {keyEpgPastDays(), QStringLiteral("Past Days to Keep"), settings_rows::epgPastDayChoices()};
    case IntSetting::bufferSize:
        break;
    }
    return {keyBufferSize(), QStringLiteral("Buffer Size"), settings_rows::bufferChoices()};
}

QCoro::Task<void> SettingsScreenState::changeInt(IntSetting which)
{
    if (!settingsLoaded_)
        co_return;
    const IntRow row = intRow(which);
    QPointer<SettingsScreenState> self(this);
    auto asking = askChoice(row.title, row.choices, mirror(which));
    const std::optional<int> value = co_await std::move(asking);
    if (!value)
        co_return;
    // The user's choice is stored even when the screen went meanwhile; only the row is gone.
    writeInt(row.key, *value);
    if (!self)
        co_return;
    self->mirror(which) = *value;
    Q_EMIT self->settingsChanged();
}

QCoro::Task<void> SettingsScreenState::_changeBufferSize() { return changeInt(IntSetting::bufferSize); }
QCoro::Task<void> SettingsScreenState::_changeSkipDuration() { return changeInt(IntSetting::skipDuration); }
QCoro::Task<void> SettingsScreenState::_changeEpgUpdateInterval() { return changeInt(IntSetting::epgUpdateInterval); }
QCoro::Task<void> SettingsScreenState::_changeEpgPastDays() { return changeInt(IntSetting::epgPastDays); }

void SettingsScreenState::toggle(const QString& key, bool& value, bool (*store)(bool))
{
    if (!settingsLoaded_)
        return;
    const bool next = !value;
    if (!(store ? store(next) : Preferences::setBool(key, next)))
        failedWrite(key);
    value = next;
    Q_EMIT settingsChanged();
}

QCoro::Task<void> SettingsScreenState::_toggleAutoplayNext()
{
    toggle(keyAutoplayNext(), autoplayNext_, &autoplay_setting::store);
    co_return;
}

QCoro::Task<void> SettingsScreenState::_toggleResumeLastChannel()
{
    toggle(keyResumeLastChannel(), resumeLastChannel_);
    co_return;
}

QCoro::Task<void> SettingsScreenState::_clearEpgData()
{
    QPointer<SettingsScreenState> self(this);
    auto asking = UiHost::ask(clearEpgTitle(), clearEpgText(), clearEpgButtons(), true, 1);
    const int answer = co_await std::move(asking);
    if (!self || answer != 1)
        co_return;
    // Everything the guide keeps goes: its next look asks the providers again.
    co_await DbService::clearEpg();
    if (self)
        UiHost::showSnackBar(epgCleared());
}

QCoro::Task<void> SettingsScreenState::_changeStorageLimit()
{
    if (!recordingsLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    // A fraction (from a backup) matches no option.
    const double current = storageLimitGb_;
    const qint64 shown = current == double(qint64(current)) ? qint64(current) : -1;
    auto asking = askChoice(storageTitle(), settings_rows::storageChoices(), shown);
    const std::optional<int> value = co_await std::move(asking);
    if (!value)
        co_return;
    if (!Preferences::setDouble(keyStorageLimit(), double(*value)))
        failedWrite(keyStorageLimit());
    if (!self)
        co_return;
    self->storageLimitGb_ = *value;
    Q_EMIT self->recordingsChanged();
}

QCoro::Task<void> SettingsScreenState::_changeRecordingExpiry()
{
    if (!recordingsLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    auto asking = askChoice(expiryTitle(), settings_rows::expiryChoices(), expiryHours_);
    const std::optional<int> value = co_await std::move(asking);
    if (!value)
        co_return;
    writeInt(keyExpiryHours(), *value);
    if (!self)
        co_return;
    self->expiryHours_ = *value;
    Q_EMIT self->recordingsChanged();
}

QCoro::Task<void> SettingsScreenState::_logout()
{
    QPointer<SettingsScreenState> self(this);
    // Logout deletes the playlist and its stored password: it asks first.
    auto asking = UiHost::ask(logoutTitle(), logoutText(config_.name), logoutButtons(), true, 1);
    const int answer = co_await std::move(asking);
    if (!self || answer != 1)
        co_return;
    // The screen goes with the pop: take the handler first.
    LogoutHandler handler = self->onLogout ? self->onLogout : appLogout();
    UiHost::pop();
    if (handler)
        co_await handler();
}

void SettingsScreenState::changeBufferSize() { async::detached(_changeBufferSize()); }
void SettingsScreenState::changeSkipDuration() { async::detached(_changeSkipDuration()); }
void SettingsScreenState::toggleAutoplayNext() { async::detached(_toggleAutoplayNext()); }
void SettingsScreenState::toggleResumeLastChannel() { async::detached(_toggleResumeLastChannel()); }
void SettingsScreenState::changeEpgUpdateInterval() { async::detached(_changeEpgUpdateInterval()); }
void SettingsScreenState::changeEpgPastDays() { async::detached(_changeEpgPastDays()); }
void SettingsScreenState::clearEpgData() { async::detached(_clearEpgData()); }
void SettingsScreenState::changeStorageLimit() { async::detached(_changeStorageLimit()); }
void SettingsScreenState::changeRecordingExpiry() { async::detached(_changeRecordingExpiry()); }
void SettingsScreenState::logout() { async::detached(_logout()); }
void SettingsScreenState::openMetadataSite() { UrlOpener::openExternal(SiteLinks::metadataProvider()); }
void SettingsScreenState::openPrivacyPolicy() { UrlOpener::openExternal(SiteLinks::privacyPolicy()); }
void SettingsScreenState::openTermsOfService() { UrlOpener::openExternal(SiteLinks::termsOfService()); }

// ---- phone remote, sharing, backups, general ----

std::optional<PlaylistConfig> SettingsScreenState::playlistById(const QString& id) const
{
    for (const PlaylistConfig& p : playlists_) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

SettingsScreenState::PlaylistHandler SettingsScreenState::playlistHandler() const
{
    return onPlaylistChanged ? onPlaylistChanged : appPlaylistChanged();
}

QCoro::Task<void> SettingsScreenState::_openRemotePairing()
{
    auto shown = UiHost::push(pairScreen(), {{QStringLiteral("name"), pairingName()}});
    co_await std::move(shown);
}

QCoro::Task<void> SettingsScreenState::_openRemoteControl()
{
    auto shown = UiHost::push(remoteScreen());
    co_await std::move(shown);
}

QString SettingsScreenState::_configToQrData(const XtreamConfig& config)
{
    const QString base = config.baseUrl();
    const QUrl url(base, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty()
                     && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (config.isM3u()) {
        // A phone cannot read this machine's files; a playlist on the web travels as its address.
        return web ? base : QString();
    }
    // The login screen reads back the scheme, host and port only: anything more would be lost.
    if (!web || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return QString();
    QString server = base;
    if (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server + QStringLiteral("/get.php?username=") + HttpClient::encodeQueryValue(config.username)
           + QStringLiteral("&password=") + HttpClient::encodeQueryValue(config.password)
           + QStringLiteral("&type=m3u_plus");
}

QCoro::Task<void> SettingsScreenState::_showShareQrDialog()
{
    const QString link = _configToQrData(config_);
    if (link.isEmpty()) {
        UiHost::showSnackBar(notShareable());
        co_return;
    }
    const QUrl base(config_.baseUrl());
    const QString who = config_.isM3u() ? base.host() : config_.username + QLatin1Char('@') + base.host();
    auto shown = UiHost::showDialog(settingsDialog("SettingsShareDialog"),
                                    {{QStringLiteral("link"), link},
                                     {QStringLiteral("name"), config_.name},
                                     {QStringLiteral("account"), who}});
    co_await std::move(shown);
}

QCoro::Task<void> SettingsScreenState::_createBackup()
{
    QPointer<SettingsScreenState> self(this);
    QString path;
    std::exception_ptr failure;
    try {
        auto exporting = BackupService::exportBackup();
        path = co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        UiHost::showSnackBar(backupFailed(errorText(failure)));
        co_return;
    }
    auto asking = UiHost::ask(backupTitle(), backupText(path), backupButtons());
    const int answer = co_await std::move(asking);
    if (answer == 0) {
        clipboard::setText(path);
        UiHost::showSnackBar(pathCopied());
    }
}

QCoro::Task<void> SettingsScreenState::_restoreBackup()
{
    QPointer<SettingsScreenState> self(this);
    std::exception_ptr failure;
    try {
        auto picking = UiHost::showDialog(settingsDialog("SettingsFilePicker"));
        const QVariant picked = co_await std::move(picking);
        const QUrl file = picked.toUrl();
        if (!self || !picked.isValid() || file.isEmpty())
            co_return;
        auto asking = UiHost::ask(restoreTitle(), restoreText(), restoreButtons());
        const int answer = co_await std::move(asking);
        if (!self || answer != 1)
            co_return;
        auto importing = BackupService::importBackup(file.isLocalFile() ? file.toLocalFile() : file.toString());
        const bool ok = co_await std::move(importing);
        if (!self)
            co_return;
        if (!ok) {
            UiHost::showSnackBar(restoreRefused());
            co_return;
        }
        auto settings = self->_loadEnhancedSettings();
        co_await std::move(settings);
        if (!self)
            co_return;
        auto profiles = self->_loadProfiles();
        co_await std::move(profiles);
        if (self)
            UiHost::showSnackBar(restored());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        UiHost::showSnackBar(restoreFailed(errorText(failure)));
}

QCoro::Task<void> SettingsScreenState::_setEnglishOnly(bool on)
{
    const QString mode = on ? english() : QString();
    ContentLangFilter::setMode(mode);
    if (!Preferences::setString(keyLangFilter(), mode))
        failedWrite(keyLangFilter());
    Q_EMIT languageFilterChanged();
    UiHost::showSnackBar(filterSaved());
    co_return;
}

QCoro::Task<void> SettingsScreenState::_toggleConfirmExit()
{
    toggle(keyConfirmExit(), confirmExit_);
    co_return;
}

void SettingsScreenState::_openDiagnostics()
{
    async::detached(UiHost::push(diagnosticsScreen(), {{QStringLiteral("config"), QVariant::fromValue(config_)}}));
}

QCoro::Task<void> SettingsScreenState::_showDebugLogs()
{
    QPointer<SettingsScreenState> self(this);
    auto reading = AppLog::readFile();
    QString text = co_await std::move(reading);
    if (text.trimmed().isEmpty())
        text = AppLog::dump();
    if (!self)
        co_return;
    auto shown = UiHost::showDialog(settingsDialog("SettingsLogDialog"),
                                    {{textKey(), text}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
    const QVariant answer = co_await std::move(shown);
    if (answer.toString() == clearAnswer())
        AppLog::clear();
}

void SettingsScreenState::copyLogs(const QString& text)
{
    clipboard::setText(text);
    UiHost::showSnackBar(logsCopied());
}

// ---- playlists ----

namespace {
// A coroutine of its own rather than a capturing lambda, which the login screen may drop meanwhile.
QCoro::Task<void> addThrough(QPointer<SettingsScreenState> self, XtreamConfig config)
{
    if (self)
        co_await self->_addFromLogin(std::move(config));
}
} // namespace

QCoro::Task<void> SettingsScreenState::_addPlaylist()
{
    QPointer<SettingsScreenState> self(this);
    auto shown = UiHost::push(loginScreen(), {{QStringLiteral("addMode"), true}});
    // The login screen is on top once the push has started; it calls back with each verified account.
    if (Navigator* nav = UiHost::navigator()) {
        QQuickItem* screen = nav->currentScreen();
        auto* login = screen ? screen->property("loginState").value<LoginScreenState*>() : nullptr;
        if (login)
            login->onLogin = [self](XtreamConfig config) { return addThrough(self, std::move(config)); };
    }
    co_await std::move(shown);
}

QCoro::Task<void> SettingsScreenState::_addFromLogin(XtreamConfig config)
{
    QPointer<SettingsScreenState> self(this);
    PlaylistConfig playlist;
    playlist.id = PlaylistManager::generateId();
    playlist.name = config.name.isEmpty() ? defaultPlaylistName() : config.name;
    playlist.config = config;
    playlist.addedAt = Clock::now();
    playlist.isActive = false;
    playlist.enabled = true;
    auto adding = PlaylistManager::add(playlist);
    // The login screen shows this failure and stays open.
    if (!co_await std::move(adding))
        throw std::runtime_error(PlaylistManager::limitReachedText().toStdString());
    auto reading = PlaylistManager::getActive();
    const std::optional<PlaylistConfig> active = co_await std::move(reading);
    if (active && self) {
        if (PlaylistHandler handler = self->playlistHandler())
            async::detached(handler(*active));
    }
    if (!self)
        co_return;
    UiHost::pop();
    async::detached(self->_loadPlaylists());
    UiHost::showSnackBar(addedText(playlist.name));
}

QCoro::Task<void> SettingsScreenState::_switchPlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsScreenState> self(this);
    auto setting = PlaylistManager::setActive(playlist.id);
    co_await std::move(setting);
    if (!self)
        co_return;
    PlaylistHandler handler = self->playlistHandler(); // the screen goes with the pop
    UiHost::pop();
    if (handler)
        async::detached(handler(playlist.copyWith(std::nullopt, std::nullopt, true)));
}

QCoro::Task<void> SettingsScreenState::_showPlaylistMenu(PlaylistConfig playlist)
{
    QPointer<SettingsScreenState> self(this);
    const QStringList values = playlistMenuValues(playlist.isActive);
    auto asking = UiHost::showDialog(choiceDialog(), playlistMenu(values));
    const int index = chosenIndex(co_await std::move(asking), values.size());
    const QString value = index < 0 ? QString() : values.at(index);
    if (!self)
        co_return;
    if (value == QLatin1String("switch"))
        co_await self->_switchPlaylist(playlist);
    else if (value == QLatin1String("rename"))
        co_await self->_renamePlaylist(playlist);
    else if (value == QLatin1String("delete"))
        co_await self->_confirmDeletePlaylist(playlist);
}

QCoro::Task<void> SettingsScreenState::_renamePlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsScreenState> self(this);
    auto asking = UiHost::showDialog(settingsDialog("SettingsTextDialog"),
                                     {{QStringLiteral("title"), renameTitle()},
                                      {textKey(), playlist.name},
                                      {QStringLiteral("hint"), QStringLiteral("Playlist name")}});
    const QString name = (co_await std::move(asking)).toString().trimmed();
    if (!self || name.isEmpty())
        co_return;
    co_await self->_doRenamePlaylist(std::move(playlist), name);
}

QCoro::Task<void> SettingsScreenState::_doRenamePlaylist(PlaylistConfig playlist, QString name)
{
    QPointer<SettingsScreenState> self(this);
    auto updating = PlaylistManager::update(playlist.copyWith(name));
    co_await std::move(updating);
    if (!self)
        co_return;
    auto reloading = self->_loadPlaylists();
    co_await std::move(reloading);
    if (self)
        UiHost::showSnackBar(renamedText(name));
}

QCoro::Task<void> SettingsScreenState::_confirmDeletePlaylist(PlaylistConfig playlist)
{
    QPointer<SettingsScreenState> self(this);
    auto asking = UiHost::ask(deleteTitle(), deleteText(playlist.name), deleteButtons(), true, 1);
    const int answer = co_await std::move(asking);
    if (!self || answer != 1)
        co_return;
    auto readingBefore = PlaylistManager::getAll();
    const QList<PlaylistConfig> before = co_await std::move(readingBefore);
    bool wasActive = playlist.isActive;
    bool wasMerged = playlist.enabled;
    for (const PlaylistConfig& p : before) {
        if (p.id == playlist.id) {
            wasActive = p.isActive;
            wasMerged = p.enabled;
        }
    }
    auto removing = PlaylistManager::remove(playlist.id);
    co_await std::move(removing);
    if (!self)
        co_return;
    async::detached(self->_loadPlaylists());
    UiHost::showSnackBar(deletedText(playlist.name));
    if (!wasActive && !wasMerged)
        co_return;
    auto reading = PlaylistManager::getAll();
    const QList<PlaylistConfig> left = co_await std::move(reading);
    if (!self)
        co_return;
    if (!wasActive) {
        // Its titles are in the merged catalogue: the catalogue is built again without them.
        auto readingActive = PlaylistManager::getActive();
        const std::optional<PlaylistConfig> active = co_await std::move(readingActive);
        PlaylistHandler handler = self ? self->playlistHandler() : PlaylistHandler();
        if (active && handler)
            async::detached(handler(*active));
        co_return;
    }
    if (!left.isEmpty()) {
        PlaylistHandler handler = self->playlistHandler();
        UiHost::pop();
        if (handler)
            async::detached(handler(left.first()));
        co_return;
    }
    LogoutHandler logout = self->onLogout ? self->onLogout : appLogout();
    UiHost::pop();
    if (logout)
        async::detached(logout());
}

QCoro::Task<void> SettingsScreenState::_togglePlaylist(PlaylistConfig playlist, bool on)
{
    QPointer<SettingsScreenState> self(this);
    if (!on) {
        const auto stillOn = std::count_if(playlists_.begin(), playlists_.end(),
                                           [](const PlaylistConfig& p) { return p.enabled; });
        if (stillOn <= 1) {
            UiHost::showSnackBar(oneMustStayOn());
            co_return;
        }
    }
    auto setting = PlaylistManager::setEnabled(playlist.id, on);
    co_await std::move(setting);
    if (!self)
        co_return;
    if (on || !playlist.isActive) {
        auto reloading = self->_loadPlaylists();
        co_await std::move(reloading);
        auto reading = PlaylistManager::getActive();
        const std::optional<PlaylistConfig> active = co_await std::move(reading);
        PlaylistHandler handler = self ? self->playlistHandler() : PlaylistHandler();
        if (active && handler)
            async::detached(handler(*active));
        co_return;
    }
    auto reading = PlaylistManager::getAll();
    const QList<PlaylistConfig> all = co_await std::move(reading);
    if (all.isEmpty())
        co_return;
    PlaylistConfig next = all.first();
    for (const PlaylistConfig& p : all) {
        if (p.enabled) {
            next = p;
            break;
        }
    }
    auto activating = PlaylistManager::setActive(next.id);
    co_await std::move(activating);
    if (!self)
        co_return;
    auto reloading = self->_loadPlaylists();
    co_await std::move(reloading);
    PlaylistHandler handler = self ? self->playlistHandler() : PlaylistHandler();
    if (handler)
        async::detached(handler(next.copyWith(std::nullopt, std::nullopt, true)));
}

// ---- profiles and the parental lock ----

QCoro::Task<void> SettingsScreenState::_showAddProfileDialog()
{
    auto shown = UiHost::showDialog(addProfileDialog(), {{QStringLiteral("bar"), QVariant::fromValue(this)}});
    co_await std::move(shown);
}

QCoro::Task<bool> SettingsScreenState::_createProfile(QString name, QString avatar, bool isKid)
{
    QPointer<SettingsScreenState> self(this);
    auto adding = ProfileService::addNamed(name, avatar, isKid);
    const bool added = co_await std::move(adding);
    if (!added || !self)
        co_return false;
    Q_EMIT self->profileCreated();
    async::detached(self->_loadProfiles());
    co_return true;
}

QCoro::Task<void> SettingsScreenState::_confirmDeleteProfile(Profile profile)
{
    QPointer<SettingsScreenState> self(this);
    auto asking = UiHost::ask(deleteProfileTitle(), deleteProfileText(profile.name), deleteButtons(), true, 1);
    const int answer = co_await std::move(asking);
    if (!self || answer != 1)
        co_return;
    auto deleting = ProfileService::deleteProfile(profile.id);
    co_await std::move(deleting);
    if (self)
        co_await self->_loadProfiles();
}

QCoro::Task<void> SettingsScreenState::_showSetPinDialog(bool isChange)
{
    auto shown = UiHost::showDialog(settingsDialog("SettingsPinDialog"),
                                    {{isChangeKey(), isChange}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
    co_await std::move(shown);
}

QCoro::Task<bool> SettingsScreenState::_savePin(bool isChange, QString current, QString pin, QString confirm)
{
    QPointer<SettingsScreenState> self(this);
    if (isChange) {
        auto verifying = ParentalService::verifyPin(current);
        if (!co_await std::move(verifying)) {
            if (self)
                UiHost::showSnackBar(wrongCurrentPin());
            co_return false;
        }
    }
    if (pin.size() != 4)
        co_return false;
    if (pin != confirm) {
        if (self)
            UiHost::showSnackBar(pinsDiffer());
        co_return false;
    }
    auto setting = ParentalService::setPin(pin);
    co_await std::move(setting);
    if (!self)
        co_return true;
    Q_EMIT self->pinSaved();
    auto reloading = self->_loadParentalSettings();
    co_await std::move(reloading);
    if (self)
        UiHost::showSnackBar(pinSet());
    co_return true;
}

QCoro::Task<bool> SettingsScreenState::askPin()
{
    // Cancel and dismissal finish with no text; a wrong PIN answers false, without a message.
    auto shown = UiHost::showDialog(settingsDialog("SettingsPinPrompt"));
    const QVariant typed = co_await std::move(shown);
    if (typed.typeId() != QMetaType::QString)
        co_return false;
    co_return co_await ParentalService::verifyPin(typed.toString());
}

QCoro::Task<void> SettingsScreenState::_toggleParental()
{
    if (!parentalLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    const bool next = !parentalEnabled_;
    if (!next) {
        auto asking = askPin();
        if (!co_await std::move(asking))
            co_return;
    }
    auto setting = ParentalService::setEnabled(next);
    co_await std::move(setting);
    if (!self)
        co_return;
    self->parentalEnabled_ = next;
    Q_EMIT self->parentalChanged();
}

QCoro::Task<void> SettingsScreenState::_showLockedCategoriesDialog()
{
    QPointer<SettingsScreenState> self(this);
    if (hasPin_) {
        auto asking = askPin();
        if (!co_await std::move(asking))
            co_return;
    }
    if (!self)
        co_return;
    auto reloading = self->_loadParentalSettings();
    co_await std::move(reloading);
    if (!self)
        co_return;
    auto shown = UiHost::showDialog(settingsDialog("SettingsLockedDialog"),
                                    {{QStringLiteral("settings"), QVariant::fromValue(self.data())}});
    co_await std::move(shown);
}

QCoro::Task<void> SettingsScreenState::_lockCategory(QString id)
{
    QPointer<SettingsScreenState> self(this);
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto locking = ParentalService::lockCategory(trimmed);
    co_await std::move(locking);
    if (self)
        co_await self->_loadParentalSettings();
}

QCoro::Task<void> SettingsScreenState::_unlockCategory(QString id)
{
    QPointer<SettingsScreenState> self(this);
    auto unlocking = ParentalService::unlockCategory(id);
    co_await std::move(unlocking);
    if (self)
        co_await self->_loadParentalSettings();
}

QCoro::Task<void> SettingsScreenState::_showRemovePinDialog()
{
    auto shown = UiHost::showDialog(settingsDialog("SettingsPinDialog"),
                                    {{QStringLiteral("removing"), true}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
    co_await std::move(shown);
}

QCoro::Task<bool> SettingsScreenState::_removePin(QString pin)
{
    QPointer<SettingsScreenState> self(this);
    auto verifying = ParentalService::verifyPin(pin);
    if (!co_await std::move(verifying)) {
        if (self)
            UiHost::showSnackBar(wrongPin());
        co_return false;
    }
    auto removing = ParentalService::removePin();
    co_await std::move(removing);
    if (!self)
        co_return true;
    Q_EMIT self->pinRemoved();
    auto reloading = self->_loadParentalSettings();
    co_await std::move(reloading);
    if (self)
        UiHost::showSnackBar(pinRemovedText());
    co_return true;
}

// ---- languages and content warnings ----

QCoro::Task<void> SettingsScreenState::_showAppLanguageDialog()
{
    QStringList names;
    for (const QString& code : appLanguageCodes())
        names << AppLocale::nativeName(code);
    const int current = int(appLanguageCodes().indexOf(AppLocale::code()));
    auto asking = UiHost::showDialog(choiceDialog(), choiceList(app_strings::tr(appLanguageTitle()), names, current));
    const int index = chosenIndex(co_await std::move(asking), appLanguageCodes().size());
    if (index < 0)
        co_return;
    // The whole interface follows at once, this screen's language row included.
    auto setting = AppLocale::set(appLanguageCodes().at(index));
    co_await std::move(setting);
}

QCoro::Task<void> SettingsScreenState::_showMetadataLanguageDialog()
{
    if (!settingsLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    const QList<settings_rows::Option>& languages = settings_rows::metadataLanguages();
    QStringList labels;
    int current = -1;
    for (const settings_rows::Option& o : languages) {
        if (o.key == metadataLanguage_)
            current = int(labels.size());
        labels << o.label;
    }
    auto asking = UiHost::showDialog(choiceDialog(), choiceList(synopsisTitle(), labels, current));
    const int index = chosenIndex(co_await std::move(asking), languages.size());
    if (index < 0)
        co_return;
    const QString code = languages.at(index).key;
    if (!Preferences::setString(keyMetadataLanguage(), code))
        failedWrite(keyMetadataLanguage());
    ImdbService::reloadConfiguration();
    if (!self)
        co_return;
    self->metadataLanguage_ = code;
    Q_EMIT self->settingsChanged();
}

QCoro::Task<void> SettingsScreenState::_toggleShowWarnings()
{
    if (!warningsLoaded_)
        co_return;
    cwSettings_.show = !cwSettings_.show;
    async::detached(cwSettings_.save());
    Q_EMIT warningsChanged();
}

QCoro::Task<void> SettingsScreenState::_showFilterModeDialog()
{
    if (!warningsLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    QStringList titles;
    QStringList descriptions;
    for (ContentFilterMode m : filterModes()) {
        titles << settings_rows::filterModeTitle(m);
        descriptions << settings_rows::filterModeDescription(m);
    }
    auto asking = UiHost::showDialog(choiceDialog(), choiceList(filterModeTitle(), titles,
                                                                int(filterModes().indexOf(cwSettings_.mode)),
                                                                descriptions));
    const int index = chosenIndex(co_await std::move(asking), filterModes().size());
    if (!self || index < 0)
        co_return;
    self->cwSettings_.mode = filterModes().at(index);
    async::detached(self->cwSettings_.save());
    Q_EMIT self->warningsChanged();
}

QCoro::Task<void> SettingsScreenState::_showCustomCategoriesDialog()
{
    if (!warningsLoaded_)
        co_return;
    QPointer<SettingsScreenState> self(this);
    QStringList keys;
    QStringList labels;
    for (const settings_rows::Option& o : settings_rows::customCategories()) {
        keys << o.key;
        labels << o.label;
    }
    auto asking = UiHost::showDialog(settingsDialog("SettingsCheckDialog"),
                                     {{QStringLiteral("title"), customTitle()},
                                      {QStringLiteral("keys"), keys},
                                      {QStringLiteral("labels"), labels},
                                      {QStringLiteral("chosen"), cwSettings_.customCategories}});
    const QVariant answer = co_await std::move(asking);
    if (!self || !answer.isValid())
        co_return;
    self->cwSettings_.customCategories = answer.toStringList();
    async::detached(self->cwSettings_.save());
    Q_EMIT self->warningsChanged();
}

// ---- what QML calls ----

void SettingsScreenState::openRemotePairing() { async::detached(_openRemotePairing()); }
void SettingsScreenState::openRemoteControl() { async::detached(_openRemoteControl()); }
void SettingsScreenState::showShareQrDialog() { async::detached(_showShareQrDialog()); }
void SettingsScreenState::createBackup() { async::detached(_createBackup()); }
void SettingsScreenState::restoreBackup() { async::detached(_restoreBackup()); }
void SettingsScreenState::toggleEnglishOnly() { async::detached(_setEnglishOnly(!englishOnly())); }
void SettingsScreenState::toggleConfirmExit() { async::detached(_toggleConfirmExit()); }
void SettingsScreenState::openDiagnostics() { _openDiagnostics(); }
void SettingsScreenState::showDebugLogs() { async::detached(_showDebugLogs()); }
void SettingsScreenState::addPlaylist() { async::detached(_addPlaylist()); }

void SettingsScreenState::switchPlaylist(const QString& id)
{
    const auto p = playlistById(id);
    if (p && !p->isActive)
        async::detached(_switchPlaylist(*p));
}

void SettingsScreenState::showPlaylistMenu(const QString& id)
{
    if (const auto p = playlistById(id))
        async::detached(_showPlaylistMenu(*p));
}

void SettingsScreenState::togglePlaylist(const QString& id)
{
    if (const auto p = playlistById(id))
        async::detached(_togglePlaylist(*p, !p->enabled));
}

void SettingsScreenState::showAddProfileDialog() { async::detached(_showAddProfileDialog()); }

void SettingsScreenState::createProfile(const QString& name, const QString& avatar, bool isKid)
{
    async::detached(_createProfile(name, avatar, isKid));
}

void SettingsScreenState::deleteProfile(const QString& id)
{
    for (const Profile& p : profiles_) {
        if (p.id == id && p.id != ProfileService::activeProfileId() && profiles_.size() > 1)
            async::detached(_confirmDeleteProfile(p));
    }
}

void SettingsScreenState::showSetPinDialog() { async::detached(_showSetPinDialog(hasPin_)); }

void SettingsScreenState::savePin(bool isChange, const QString& current, const QString& pin, const QString& confirm)
{
    async::detached(_savePin(isChange, current, pin, confirm));
}

void SettingsScreenState::toggleParental() { async::detached(_toggleParental()); }
void SettingsScreenState::showLockedCategoriesDialog() { async::detached(_showLockedCategoriesDialog()); }
void SettingsScreenState::lockCategory(const QString& id) { async::detached(_lockCategory(id)); }
void SettingsScreenState::unlockCategory(const QString& id) { async::detached(_unlockCategory(id)); }
void SettingsScreenState::showRemovePinDialog() { async::detached(_showRemovePinDialog()); }
void SettingsScreenState::removePin(const QString& pin) { async::detached(_removePin(pin)); }
void SettingsScreenState::showAppLanguageDialog() { async::detached(_showAppLanguageDialog()); }
void SettingsScreenState::showMetadataLanguageDialog() { async::detached(_showMetadataLanguageDialog()); }
void SettingsScreenState::toggleShowWarnings() { async::detached(_toggleShowWarnings()); }
void SettingsScreenState::showFilterModeDialog() { async::detached(_showFilterModeDialog()); }
void SettingsScreenState::showCustomCategoriesDialog() { async::detached(_showCustomCategoriesDialog()); }
