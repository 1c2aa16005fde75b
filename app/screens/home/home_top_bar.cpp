/*
 * Backs the home page's top bar: the account information, the profile picker and the creation of
 * profiles. The picker leads either to the add dialog or to a switch, which makes the chosen
 * profile active and then has HomeScreenState reload its profile, history and favourites. The home
 * shell is only referenced, so the coroutines test it again after they suspend.
 */
#include "home_top_bar.h"

#include "base/detached.h"
#include "home_screen.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/profile_service.h"

#include <QVariantMap>

namespace {
QString createdText(const QString& name) { return QStringLiteral("Profile \"%1\" created").arg(name); }
} // namespace

void HomeTopBarState::setHome(HomeScreenState* home)
{
    if (home == home_)
        return;
    home_ = home;
    Q_EMIT homeChanged();
}

QStringList HomeTopBarState::avatars() { return Profile::avatars(); }

// Plain maps for QML; `active` marks the entry whose id equals `activeId`, and none is marked when
// no id matches.
QVariantList HomeTopBarState::pickerEntries(const QList<Profile>& profiles, const QString& activeId)
{
    QVariantList out;
    for (const Profile& p : profiles)
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("avatar"), p.avatar},
                               {QStringLiteral("isKid"), p.isKid},
                               {QStringLiteral("active"), p.id == activeId}});
    return out;
}

// Without a home shell or account information QML gets an invalid variant, which it sees as
// undefined.
QVariant HomeTopBarState::userInfo() const
{
    const std::optional<UserInfo> info = home_ ? home_->userInfo() : std::nullopt;
    return info ? QVariant::fromValue(*info) : QVariant();
}

void HomeTopBarState::showProfilePicker() { async::detached(_showProfilePicker()); }

void HomeTopBarState::showAddProfileDialog()
{
    const QVariantMap props{{QStringLiteral("bar"), QVariant::fromValue(this)}};
    async::detached(UiHost::showDialog(QUrl(screen_url::kAddProfileDialog), props));
}

void HomeTopBarState::createProfile(const QString& name, const QString& avatar, bool isKid)
{
    async::detached(addProfile(name, avatar, isKid));
}

QCoro::Task<> HomeTopBarState::_showProfilePicker()
{
    QPointer<HomeTopBarState> self(this);
    const QList<Profile> profiles = co_await ProfileService::getProfiles();
    if (!self || !self->home_)
        co_return;
    // The entry for adding is offered only below the profile limit.
    const QVariantMap props{{QStringLiteral("profiles"), pickerEntries(profiles, ProfileService::activeProfileId())},
                            {QStringLiteral("canAdd"), profiles.size() < ProfileService::kMaxProfiles}};
    // The answer is the text "add", a map holding the chosen profile's id, or invalid when nothing
    // was chosen.
    const QVariant answer = co_await UiHost::showDialog(QUrl(screen_url::kProfilePicker), props);
    if (!self || !answer.isValid())
        co_return;
    if (answer.toString() == QStringLiteral("add")) {
        self->showAddProfileDialog();
        co_return;
    }
    const QString id = answer.toMap().value(QStringLiteral("id")).toString();
    // An answer that is no map, or has no id, gives an empty string here and changes nothing.
    if (!id.isEmpty()) {
        co_await self->_switchProfile(id);
    }
}

QCoro::Task<> HomeTopBarState::_switchProfile(QString id)
{
    // The shell is held in a local pointer because the rest runs after suspensions; the bar itself
    // is not used again.
    QPointer<HomeScreenState> home = home_;
    // The switch must be finished before the loads below, which read the data of whichever profile
    // is active then. The profile is awaited before the two rows start side by side.
    co_await ProfileService::setActive(id);
    if (!home)
        co_return;
    co_await home->loadActiveProfile();
    if (!home)
        co_return;
    async::detached(home->loadHistory());
    async::detached(home->loadFavorites());
}

QCoro::Task<bool> HomeTopBarState::addProfile(QString name, QString avatar, bool isKid)
{
    QPointer<HomeTopBarState> self(this);
    const bool added = co_await ProfileService::addNamed(name, avatar, isKid);
    // The signal and the message follow only a successful add, and only while the bar and its home
    // shell still exist.
    if (!added || !self || !self->home_)
        co_return false;
    Q_EMIT self->profileCreated();
    UiHost::showSnackBar(createdText(name.trimmed()));
    co_return true;
}
