/*
 * Keeps a copy of the profiles and of the parental state for the settings cards, and carries out
 * the changes made there. A change goes to the profile or parental service first; the copy is then
 * refreshed, mostly by running the loader again, and QML follows the change signals. The
 * add-profile and PIN dialogs receive this object, call back into it, and close on its signals
 * instead of returning an answer. Coroutines check a QPointer after waiting, because the screen
 * may be gone by then.
 */
#include "settings_family.h"

#include "base/detached.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/profile_service.h"
#include "settings_dialogs.h"

#include <QPointer>

using namespace settings_dialogs;

SettingsFamily::SettingsFamily(QObject* parent) : QObject(parent) {}

QVariantList SettingsFamily::profileList() const
{
    QVariantList out;
    const QString active = ProfileService::activeProfileId();
    for (const Profile& p : profiles_) {
        const bool isActive = p.id == active;
        // canDelete is false for the active profile and for the last one left: with three
        // profiles, the two inactive ones can be deleted. deleteProfile() applies the same test,
        // so keep the two in step.
        out << QVariantMap{
            {QStringLiteral("id"), p.id},         {QStringLiteral("name"), p.name},
            {QStringLiteral("avatar"), p.avatar}, {QStringLiteral("isKid"), p.isKid},
            {QStringLiteral("active"), isActive}, {QStringLiteral("canDelete"), !isActive && profiles_.size() > 1}};
    }
    return out;
}

bool SettingsFamily::canAddProfile() const
{
    // Before the load the list is empty and would look as if there were room for more.
    return profilesLoaded_ && profiles_.size() < ProfileService::kMaxProfiles;
}

QString SettingsFamily::profileCountText() const
{
    return QStringLiteral("%1 of %2 profiles").arg(profiles_.size()).arg(ProfileService::kMaxProfiles);
}

QStringList SettingsFamily::avatars() { return Profile::avatars(); }

QString SettingsFamily::lockedText() const { return QStringLiteral("%1 locked").arg(lockedCategories_.size()); }

// ---- loaders ----

void SettingsFamily::startLoaders()
{
    async::detached(_loadProfiles());
    async::detached(_loadParentalSettings());
}

QCoro::Task<void> SettingsFamily::reloadRestored() { return _loadProfiles(); }

QCoro::Task<void> SettingsFamily::_loadProfiles()
{
    // Only the local list is filled during the wait; members are written after self has been
    // checked.
    QPointer<SettingsFamily> self(this);
    const QList<Profile> profiles = co_await ProfileService::getProfiles();
    if (!self)
        co_return;
    self->profiles_ = profiles;
    self->profilesLoaded_ = true;
    Q_EMIT self->profilesChanged();
}

QCoro::Task<void> SettingsFamily::_loadParentalSettings()
{
    QPointer<SettingsFamily> self(this);
    // All three answers are collected in locals first, so QML never sees a new PIN state next to
    // an old list of locked categories.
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

// ---- profiles ----

QCoro::Task<void> SettingsFamily::_showAddProfileDialog()
{
    co_await UiHost::showDialog(QUrl(screen_url::kAddProfileDialog),
                                {{QStringLiteral("bar"), QVariant::fromValue(this)}});
}

QCoro::Task<bool> SettingsFamily::_createProfile(QString name, QString avatar, bool isKid)
{
    QPointer<SettingsFamily> self(this);
    const bool added = co_await ProfileService::addNamed(name, avatar, isKid);
    // No signal is raised when the profile was not added, so the dialog stays open for another
    // try.
    if (!added || !self)
        co_return false;
    Q_EMIT self->profileCreated();
    // The reload runs on its own; the action ends without waiting for the new list.
    async::detached(self->_loadProfiles());
    co_return true;
}

// The profile is a copy, since profiles_ may be replaced by a reload while the question is open.
QCoro::Task<void> SettingsFamily::_confirmDeleteProfile(Profile profile)
{
    QPointer<SettingsFamily> self(this);
    const int answer = co_await UiHost::ask(
        QStringLiteral("Delete Profile"),
        QStringLiteral("Delete \"%1\"? This profile's watch history and favorites will be lost.").arg(profile.name),
        {QStringLiteral("Cancel"), QStringLiteral("Delete")}, true, 1);
    // Answers are button positions: 1 is Delete, and any other answer keeps the profile.
    if (!self || answer != 1)
        co_return;
    co_await ProfileService::deleteProfile(profile.id);
    if (self)
        co_await self->_loadProfiles();
}

// ---- the PIN and the lock ----

QCoro::Task<void> SettingsFamily::_showSetPinDialog(bool isChange)
{
    co_await UiHost::showDialog(
        QUrl(screen_url::kSettingsPinDialog),
        {{QStringLiteral("isChange"), isChange}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
}

QCoro::Task<bool> SettingsFamily::_savePin(bool isChange, QString current, QString pin, QString confirm)
{
    QPointer<SettingsFamily> self(this);
    // Changing a PIN needs the current one, and it is checked before the new PIN is looked at.
    // Setting the first PIN skips this.
    if (isChange) {
        if (!co_await ParentalService::verifyPin(current)) {
            if (self)
                UiHost::showSnackBar(QStringLiteral("Incorrect current PIN"));
            co_return false;
        }
    }
    // A PIN has exactly four characters; "123" ends here with nothing stored.
    if (pin.size() != 4)
        co_return false;
    if (pin != confirm) {
        if (self)
            UiHost::showSnackBar(QStringLiteral("PINs do not match"));
        co_return false;
    }
    co_await ParentalService::setPin(pin);
    // The PIN is already stored, so the result is true even though there is no screen left to
    // update.
    if (!self)
        co_return true;
    // Raised before the reload, so the dialog can close without waiting for the parental state to
    // be read again.
    Q_EMIT self->pinSaved();
    co_await self->_loadParentalSettings();
    if (self)
        UiHost::showSnackBar(QStringLiteral("PIN set successfully"));
    co_return true;
}

QCoro::Task<bool> SettingsFamily::askPin()
{
    // Cancel and dismissal finish with no text; a wrong PIN answers false, without a message.
    const QVariant typed = co_await UiHost::showDialog(QUrl(screen_url::kSettingsPinPrompt));
    // The type is tested because toString() on an invalid answer gives an empty string, and a
    // cancelled prompt would then be sent on as a typed PIN.
    if (typed.typeId() != QMetaType::QString)
        co_return false;
    co_return co_await ParentalService::verifyPin(typed.toString());
}

QCoro::Task<void> SettingsFamily::_toggleParental()
{
    // Until the load ends parentalEnabled_ is false whatever is stored, so its negation would mean
    // nothing.
    if (!parentalLoaded_)
        co_return;
    QPointer<SettingsFamily> self(this);
    const bool next = !parentalEnabled_;
    // Only switching the controls off asks for the PIN; switching them on goes straight to the
    // service.
    if (!next) {
        if (!co_await askPin())
            co_return;
    }
    co_await ParentalService::setEnabled(next);
    if (!self)
        co_return;
    // Follows the service call, so an exception there leaves the switch showing the old state.
    self->parentalEnabled_ = next;
    Q_EMIT self->parentalChanged();
}

QCoro::Task<void> SettingsFamily::_showLockedCategoriesDialog()
{
    QPointer<SettingsFamily> self(this);
    // With no PIN there is nothing to ask for, and the dialog opens directly.
    if (hasPin_) {
        if (!co_await askPin())
            co_return;
    }
    // The PIN prompt may have outlived the screen, and the next step reads through self.
    if (!self)
        co_return;
    // Read again and awaited before the dialog opens, so it starts from the stored list and not
    // from an older copy.
    co_await self->_loadParentalSettings();
    if (!self)
        co_return;
    co_await UiHost::showDialog(QUrl(screen_url::kSettingsLockedDialog),
                                {{QStringLiteral("settings"), QVariant::fromValue(self.data())}});
}

QCoro::Task<void> SettingsFamily::_lockCategory(QString id)
{
    QPointer<SettingsFamily> self(this);
    // Spaces around the typed id are dropped, so " 12 " locks "12"; an id of spaces alone locks
    // nothing.
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        co_return;
    co_await ParentalService::lockCategory(trimmed);
    if (self)
        co_await self->_loadParentalSettings();
}

QCoro::Task<void> SettingsFamily::_unlockCategory(QString id)
{
    QPointer<SettingsFamily> self(this);
    co_await ParentalService::unlockCategory(id);
    if (self)
        co_await self->_loadParentalSettings();
}

QCoro::Task<void> SettingsFamily::_showRemovePinDialog()
{
    // Shares the dialog used for setting a PIN; the "removing" property tells the two uses apart.
    co_await UiHost::showDialog(
        QUrl(screen_url::kSettingsPinDialog),
        {{QStringLiteral("removing"), true}, {QStringLiteral("settings"), QVariant::fromValue(this)}});
}

QCoro::Task<bool> SettingsFamily::_removePin(QString pin)
{
    QPointer<SettingsFamily> self(this);
    // A wrong PIN leaves everything in place: pinRemoved is not raised, so the dialog stays open.
    if (!co_await ParentalService::verifyPin(pin)) {
        if (self)
            UiHost::showSnackBar(QStringLiteral("Incorrect PIN"));
        co_return false;
    }
    co_await ParentalService::removePin();
    if (!self)
        co_return true;
    Q_EMIT self->pinRemoved();
    // The removal can affect more than hasPin_, so the whole parental state is read again instead
    // of being patched here.
    co_await self->_loadParentalSettings();
    if (self)
        UiHost::showSnackBar(QStringLiteral("PIN removed. Parental controls disabled."));
    co_return true;
}

// ---- what QML calls ----

void SettingsFamily::showAddProfileDialog() { runAction(this, _showAddProfileDialog()); }

void SettingsFamily::createProfile(const QString& name, const QString& avatar, bool isKid)
{
    runAction(this, _createProfile(name, avatar, isKid));
}

// Tests the id again against the current list, as the row in QML may be older. An unknown, active
// or last profile starts no action, so actionFinished() is not raised either.
void SettingsFamily::deleteProfile(const QString& id)
{
    for (const Profile& p : profiles_) {
        if (p.id == id && p.id != ProfileService::activeProfileId() && profiles_.size() > 1)
            runAction(this, _confirmDeleteProfile(p));
    }
}

// An existing PIN makes this a change, which leads savePin() to ask for the current one.
void SettingsFamily::showSetPinDialog() { runAction(this, _showSetPinDialog(hasPin_)); }

void SettingsFamily::savePin(bool isChange, const QString& current, const QString& pin, const QString& confirm)
{
    runAction(this, _savePin(isChange, current, pin, confirm));
}

void SettingsFamily::toggleParental() { runAction(this, _toggleParental()); }
void SettingsFamily::showLockedCategoriesDialog() { runAction(this, _showLockedCategoriesDialog()); }
void SettingsFamily::lockCategory(const QString& id) { runAction(this, _lockCategory(id)); }
void SettingsFamily::unlockCategory(const QString& id) { runAction(this, _unlockCategory(id)); }
void SettingsFamily::showRemovePinDialog() { runAction(this, _showRemovePinDialog()); }
void SettingsFamily::removePin(const QString& pin) { runAction(this, _removePin(pin)); }
