/*
 * Backs the player, guide and recordings rows of the settings screen: it keeps an in-memory copy
 * of the stored values, turns them into row texts and changes them through dialogs or switches.
 * Two loaders fill two separate groups, each with its own loaded flag and signal; until its flag
 * is up, a group's texts are empty and its changes do nothing. Apart from the site link, an action
 * from QML runs as a task through runAction, which asks or flips, writes the preference, then
 * updates the copy and signals. Tasks that wait can outlive the object, so they hold a QPointer
 * and test it afterwards.
 */
#include "settings_playback.h"

#include "base/detached.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/site_links.h"
#include "platform/url_opener.h"
#include "services/db/db_service.h"
#include "services/downloads/download_service.h"
#include "services/ui/ui_host.h"
#include "services/user/autoplay_setting.h"
#include "settings_dialogs.h"

#include <QPointer>

using namespace settings_dialogs;

namespace {
// The download manager reads these two afresh at every use.
} // namespace

SettingsPlayback::SettingsPlayback(QObject* parent) : QObject(parent) {}

// Empty until the first load, so the row does not show the built-in 32 as if it had been chosen.
QString SettingsPlayback::bufferSizeText() const
{
    return settingsLoaded_ ? settings_rows::bufferText(bufferSize_) : QString();
}

QString SettingsPlayback::skipText() const
{
    return settingsLoaded_ ? settings_rows::skipText(skipDuration_) : QString();
}

QString SettingsPlayback::epgIntervalText() const
{
    return settingsLoaded_ ? settings_rows::epgIntervalText(epgUpdateInterval_) : QString();
}

QString SettingsPlayback::pastDaysText() const
{
    return settingsLoaded_ ? settings_rows::pastDaysText(epgPastDays_) : QString();
}

// Depends on recordingsLoaded_, not settingsLoaded_: the two groups load apart, so this text can
// still be empty when the player's rows are filled.
QString SettingsPlayback::storageLimitText() const
{
    return recordingsLoaded_ ? settings_rows::storageText(storageLimitGb_) : QString();
}

QString SettingsPlayback::expiryText() const
{
    return recordingsLoaded_ ? settings_rows::expiryText(expiryHours_) : QString();
}

// ---- loaders ----

void SettingsPlayback::startLoaders()
{
    // Neither loader waits for the other. The first has no suspension point, so its values are in
    // place when this call returns; the second fills its rows once the download service has
    // answered.
    async::detached(_loadEnhancedSettings());
    async::detached(_loadRecordingSettings());
}

// Runs only the player and guide loader; the recording limit and expiry keep the values they had.
QCoro::Task<void> SettingsPlayback::reloadRestored() { return _loadEnhancedSettings(); }

// Nothing is awaited, so the body runs through in one go: `this` cannot go away midway and needs
// no QPointer.
QCoro::Task<void> SettingsPlayback::_loadEnhancedSettings()
{
    // The store answers at once; a key that is missing or holds another type reads as the default.
    bufferSize_ = readInt(pref::kBufferSize, pref::kBufferSizeDefault);
    skipDuration_ = readInt(pref::kSkipDuration, pref::kSkipDurationDefault);
    autoplayNext_ = autoplay_setting::isOn(); // what the player will honour
    resumeLastChannel_ = readBool(pref::kResumeLastChannel, pref::kResumeLastChannelDefault);
    epgUpdateInterval_ = readInt(pref::kEpgUpdateInterval, pref::kEpgUpdateIntervalDefault);
    epgPastDays_ = readInt(pref::kEpgPastDays, pref::kEpgPastDaysDefault);
    // Raised before the signal, since the text getters that QML then calls again return nothing
    // while it is false.
    settingsLoaded_ = true;
    Q_EMIT settingsChanged();
    co_return;
}

QCoro::Task<void> SettingsPlayback::_loadRecordingSettings()
{
    // The download manager's own reading, so that the row shows the limit it enforces.
    QPointer<SettingsPlayback> self(this);
    // Both answers stay in locals until the second wait is over: the object may be destroyed
    // during either, and QML should not see a new limit beside an old expiry.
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

qint64& SettingsPlayback::mirror(IntSetting which)
{
    // Gives a reference, so changeInt can read the current value and later assign through the same
    // call. Buffer size leaves the switch for the final return, which gives a result on each path
    // without a default label that would hide a missing enumerator from compiler warnings.
    switch (which) {
    case IntSetting::skipDuration: return skipDuration_;
    case IntSetting::epgUpdateInterval: return epgUpdateInterval_;
    case IntSetting::epgPastDays: return epgPastDays_;
    case IntSetting::bufferSize: break;
    }
    return bufferSize_;
}

// Has to stay in step with mirror(), or a choice would be stored under one key and shown in
// another row. The options are held by reference, so the list must outlive the dialog that
// changeInt waits for.
SettingsPlayback::IntRow SettingsPlayback::intRow(IntSetting which)
{
    switch (which) {
    case IntSetting::skipDuration:
        return {pref::kSkipDuration, QStringLiteral("Skip Duration"), settings_rows::skipChoices()};
    case IntSetting::epgUpdateInterval:
        return {pref::kEpgUpdateInterval, QStringLiteral("EPG Update Interval"), settings_rows::epgIntervalChoices()};
    case IntSetting::epgPastDays:
        return {pref::kEpgPastDays, QStringLiteral("Past Days to Keep"), settings_rows::epgPastDayChoices()};
    case IntSetting::bufferSize: break;
    }
    return {pref::kBufferSize, QStringLiteral("Buffer Size"), settings_rows::bufferChoices()};
}

QCoro::Task<void> SettingsPlayback::changeInt(IntSetting which)
{
    // Before the load the copy holds only defaults, and the dialog would be given one of them as
    // the current value.
    if (!settingsLoaded_)
        co_return;
    const IntRow row = intRow(which);
    QPointer<SettingsPlayback> self(this);
    // The current value is read before the wait begins. With a skip duration of 10 the dialog gets
    // 10; a pick of 30, say, is written to the store and then to skipDuration_, while no value
    // ends the task here.
    const std::optional<int> value = co_await askChoice(row.title, row.choices, mirror(which));
    if (!value)
        co_return;
    // The user's choice is stored even when the screen went meanwhile; only the row is gone.
    writeInt(row.key, *value);
    if (!self)
        co_return;
    self->mirror(which) = *value;
    Q_EMIT self->settingsChanged();
}

QCoro::Task<void> SettingsPlayback::_changeBufferSize() { return changeInt(IntSetting::bufferSize); }
QCoro::Task<void> SettingsPlayback::_changeSkipDuration() { return changeInt(IntSetting::skipDuration); }
QCoro::Task<void> SettingsPlayback::_changeEpgUpdateInterval() { return changeInt(IntSetting::epgUpdateInterval); }
QCoro::Task<void> SettingsPlayback::_changeEpgPastDays() { return changeInt(IntSetting::epgPastDays); }

// `value` is the member itself, not a copy. `store` is for a switch with its own way of storing;
// the others leave it null.
void SettingsPlayback::toggle(const QString& key, bool& value, bool (*store)(bool))
{
    if (!settingsLoaded_)
        return;
    flip(key, value, store);
    Q_EMIT settingsChanged();
}

// Stores through autoplay_setting because the loader reads this switch through it too. Nothing is
// awaited; being a coroutine lets runAction take it like the other actions.
QCoro::Task<void> SettingsPlayback::_toggleAutoplayNext()
{
    toggle(pref::kAutoplayNext, autoplayNext_, &autoplay_setting::store);
    co_return;
}

QCoro::Task<void> SettingsPlayback::_toggleResumeLastChannel()
{
    toggle(pref::kResumeLastChannel, resumeLastChannel_);
    co_return;
}

QCoro::Task<void> SettingsPlayback::_clearEpgData()
{
    QPointer<SettingsPlayback> self(this);
    // The answer is the index of the button: 0 is Cancel, 1 is Clear. If the screen went while the
    // question was open nothing is cleared, unlike changeInt, which still stores the choice.
    const int answer = co_await UiHost::ask(QStringLiteral("Clear EPG Data"),
                                            QStringLiteral("This will remove all cached program guide data."),
                                            {QStringLiteral("Cancel"), QStringLiteral("Clear")}, true, 1);
    if (!self || answer != 1)
        co_return;
    // Everything the guide keeps goes: its next look asks the providers again.
    co_await DbService::clearEpg();
    if (self)
        UiHost::showSnackBar(QStringLiteral("EPG data cleared."));
}

QCoro::Task<void> SettingsPlayback::_changeStorageLimit()
{
    if (!recordingsLoaded_)
        co_return;
    QPointer<SettingsPlayback> self(this);
    // A fraction (from a backup) matches no option.
    const double current = storageLimitGb_;
    // The double is passed on only if it survives the trip through qint64: 10.0 becomes 10 and is
    // equal, while 7.5 becomes 7, differs, and goes in as -1.
    const qint64 shown = current == double(qint64(current)) ? qint64(current) : -1;
    const std::optional<int> value =
        co_await askChoice(QStringLiteral("Storage Limit"), settings_rows::storageChoices(), shown);
    if (!value)
        co_return;
    // Written as a double, unlike the other choices, since the limit is held as one and may be a
    // fraction. The test for a vanished screen comes later, so the choice is stored either way.
    if (!Preferences::setDouble(pref::kDownloadStorageLimit, double(*value)))
        failedWrite(pref::kDownloadStorageLimit);
    if (!self)
        co_return;
    self->storageLimitGb_ = *value;
    Q_EMIT self->recordingsChanged();
}

QCoro::Task<void> SettingsPlayback::_changeRecordingExpiry()
{
    if (!recordingsLoaded_)
        co_return;
    QPointer<SettingsPlayback> self(this);
    // The hours are held as a whole number, so they go to the dialog without the conversion that
    // the storage limit needs.
    const std::optional<int> value =
        co_await askChoice(QStringLiteral("Keep Recordings For"), settings_rows::expiryChoices(), expiryHours_);
    if (!value)
        co_return;
    writeInt(pref::kDownloadExpiryHours, *value);
    if (!self)
        co_return;
    self->expiryHours_ = *value;
    Q_EMIT self->recordingsChanged();
}

// These entry points do not block QML while a dialog is open: the task suspends at its first wait,
// and actionFinished tells when it has ended.
void SettingsPlayback::changeBufferSize() { runAction(this, _changeBufferSize()); }
void SettingsPlayback::changeSkipDuration() { runAction(this, _changeSkipDuration()); }
void SettingsPlayback::toggleAutoplayNext() { runAction(this, _toggleAutoplayNext()); }
void SettingsPlayback::toggleResumeLastChannel() { runAction(this, _toggleResumeLastChannel()); }
void SettingsPlayback::changeEpgUpdateInterval() { runAction(this, _changeEpgUpdateInterval()); }
void SettingsPlayback::changeEpgPastDays() { runAction(this, _changeEpgPastDays()); }
void SettingsPlayback::clearEpgData() { runAction(this, _clearEpgData()); }
void SettingsPlayback::changeStorageLimit() { runAction(this, _changeStorageLimit()); }
void SettingsPlayback::changeRecordingExpiry() { runAction(this, _changeRecordingExpiry()); }
// Starts no task, so unlike the entries above it does not go through runAction.
void SettingsPlayback::openMetadataSite() { UrlOpener::openExternal(SiteLinks::metadataProvider()); }
