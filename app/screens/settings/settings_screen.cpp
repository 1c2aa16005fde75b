#include "settings_screen.h"

#include "base/detached.h"
#include "base/preferences.h"
#include "platform/url_opener.h"
#include "services/db/db_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"
#include "site_links.h"
#include "version.h"

#include <QUrl>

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
    emit accountChanged();
}

void SettingsScreenState::setConfig(const XtreamConfig& config)
{
    config_ = config;
    emit accountChanged();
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
    emit accountChanged();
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
    emit self->profilesChanged();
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
    emit self->parentalChanged();
}

QCoro::Task<void> SettingsScreenState::_loadEnhancedSettings()
{
    // The store answers at once; a key that is missing or holds another type reads as the default.
    bufferSize_ = readInt(keyBufferSize(), 32);
    skipDuration_ = readInt(keySkipDuration(), 10);
    autoplayNext_ = readBool(keyAutoplayNext(), true);
    resumeLastChannel_ = readBool(keyResumeLastChannel(), true);
    epgUpdateInterval_ = readInt(keyEpgUpdateInterval(), 12);
    epgPastDays_ = readInt(keyEpgPastDays(), 3);
    confirmExit_ = readBool(keyConfirmExit(), true);
    metadataLanguage_ = Preferences::getString(keyMetadataLanguage()).value_or(metadataLanguage_);
    settingsLoaded_ = true;
    emit settingsChanged();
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
    emit self->warningsChanged();
}

QCoro::Task<void> SettingsScreenState::_loadPlaylists()
{
    QPointer<SettingsScreenState> self(this);
    const QList<PlaylistConfig> all = co_await PlaylistManager::getAll();
    if (!self)
        co_return;
    self->playlists_ = all;
    self->playlistsLoaded_ = true;
    emit self->playlistsChanged();
}

QCoro::Task<void> SettingsScreenState::_loadRecordingSettings()
{
    // A whole number of gigabytes may come back from a backup as an integer.
    const auto limit = Preferences::getDouble(keyStorageLimit());
    const auto wholeLimit = Preferences::getInt(keyStorageLimit());
    storageLimitGb_ = limit ? *limit : wholeLimit ? double(*wholeLimit) : 10.0;
    expiryHours_ = readInt(keyExpiryHours(), 48);
    recordingsLoaded_ = true;
    emit recordingsChanged();
    co_return;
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
    emit self->settingsChanged();
}

QCoro::Task<void> SettingsScreenState::_changeBufferSize() { return changeInt(IntSetting::bufferSize); }
QCoro::Task<void> SettingsScreenState::_changeSkipDuration() { return changeInt(IntSetting::skipDuration); }
QCoro::Task<void> SettingsScreenState::_changeEpgUpdateInterval() { return changeInt(IntSetting::epgUpdateInterval); }
QCoro::Task<void> SettingsScreenState::_changeEpgPastDays() { return changeInt(IntSetting::epgPastDays); }

void SettingsScreenState::toggle(const QString& key, bool& value)
{
    if (!settingsLoaded_)
        return;
    const bool next = !value;
    if (!Preferences::setBool(key, next))
        failedWrite(key);
    value = next;
    emit settingsChanged();
}

QCoro::Task<void> SettingsScreenState::_toggleAutoplayNext()
{
    toggle(keyAutoplayNext(), autoplayNext_);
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
    co_await DbService::clearOldEpg();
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
    emit self->recordingsChanged();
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
    emit self->recordingsChanged();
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
