#include "home_top_bar.h"

#include "base/detached.h"
#include "home_screen.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/user/profile_service.h"

#include <QVariantMap>

namespace {
QUrl pickerDialog() { return QUrl(screen_url::kProfilePicker); }
QUrl addDialog() { return QUrl(screen_url::kAddProfileDialog); }
QString addAnswer() { return QStringLiteral("add"); }
QString createdText(const QString& name) { return QStringLiteral("Profile \"%1\" created").arg(name); }
} // namespace

void HomeTopBarState::setHome(HomeScreenState* home)
{
    if (home == home_)
        return;
    home_ = home;
    emit homeChanged();
}

QStringList HomeTopBarState::avatars() { return Profile::avatars(); }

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

QVariant HomeTopBarState::userInfo() const
{
    const std::optional<UserInfo> info = home_ ? home_->userInfo() : std::nullopt;
    return info ? QVariant::fromValue(*info) : QVariant();
}

void HomeTopBarState::showProfilePicker() { async::detached(_showProfilePicker()); }

void HomeTopBarState::showAddProfileDialog()
{
    const QVariantMap props{{QStringLiteral("bar"), QVariant::fromValue(this)}};
    async::detached(UiHost::showDialog(QUrl(QStringLiteral("qrc:/Quendal/screens/home/AddProfileDialog.qml")), props));
}

void HomeTopBarState::createProfile(const QString& name, const QString& avatar, bool isKid)
{
    async::detached(addProfile(name, avatar, isKid));
}

QCoro::Task<> HomeTopBarState::_showProfilePicker()
{
    QPointer<HomeTopBarState> self(this);
    auto reading = ProfileService::getProfiles();
    const QList<Profile> profiles = co_await std::move(reading);
    if (!self || !self->home_)
        co_return;
    const QVariantMap props{
        {QStringLiteral("profiles"), pickerEntries(profiles, ProfileService::activeProfileId())},
        {QStringLiteral("canAdd"), profiles.size() < ProfileService::kMaxProfiles}};
    auto showing = UiHost::showDialog(QUrl(QStringLiteral("qrc:/Quendal/screens/home/ProfilePicker.qml")), props);
    const QVariant answer = co_await std::move(showing);
    if (!self || !answer.isValid())
        co_return;
    if (answer.toString() == QStringLiteral("add")) {
        self->showAddProfileDialog();
        co_return;
    }
    const QString id = answer.toMap().value(QStringLiteral("id")).toString();
    if (!id.isEmpty()) {
        auto switching = self->_switchProfile(id);
        co_await std::move(switching);
    }
}

QCoro::Task<> HomeTopBarState::_switchProfile(QString id)
{
    QPointer<HomeScreenState> home = home_;
    auto setting = ProfileService::setActive(id);
    co_await std::move(setting);
    if (!home)
        co_return;
    auto loading = home->loadActiveProfile();
    co_await std::move(loading);
    if (!home)
        co_return;
    async::detached(home->loadHistory());
    async::detached(home->loadFavorites());
}

QCoro::Task<bool> HomeTopBarState::addProfile(QString name, QString avatar, bool isKid)
{
    QPointer<HomeTopBarState> self(this);
    auto adding = ProfileService::addNamed(name, avatar, isKid);
    const bool added = co_await std::move(adding);
    if (!added || !self || !self->home_)
        co_return false;
    emit self->profileCreated();
    UiHost::showSnackBar(createdText(name.trimmed()));
    co_return true;
}
