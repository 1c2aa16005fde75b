/*
 * Runs the home shell: it starts the catalogue load, fills the five rows, and handles back
 * requests, home focus, the resume card and the update prompt. initState starts everything once;
 * from then on CatalogueSync signals refill the featured rows, while loadHistory and loadFavorites
 * refill the user rows at start and whenever an opened screen closes. Asynchronous work runs as
 * detached coroutines, which hold a QPointer to the shell and test it after a suspension before
 * touching members again. Those that load or prompt catch their own exceptions and log them, so a
 * failed part leaves the others running.
 */
#include "home_screen.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "home_rows.h"
#include "services/db/catalogue_sync.h"
#include "services/provider/xtream_service.h"
#include "services/ui/ui_host.h"
#include "services/update/update_service.h"
#include "services/user/favorites_service.h"
#include "services/user/lock_filter.h"
#include "services/user/profile_service.h"
#include "services/user/stored_url.h"
#include "services/user/watch_history.h"

#include <QMetaObject>

#include <exception>

using namespace std::chrono_literals;

namespace {

QString updateText(const UpdateInfo& offer)
{
    // The two-argument form of arg() replaces both places in one pass, so a percent sign in the
    // version text is not taken for a placeholder.
    QString text = QStringLiteral("Quendal %1 is available — you have %2.").arg(offer.version, offer.currentVersion);
    if (!offer.notes.isEmpty())
        text += QStringLiteral("\n\n") + offer.notes;
    text += offer.isStore() ? QStringLiteral("\n\nOpen the store to update.")
                            : QStringLiteral("\n\nDownload and install the latest build.");
    return text;
}

// The order is a contract with _maybePromptUpdate, which acts on the index: 0 skips this build, 1
// does nothing, 2 opens the store or updates.
QStringList updateButtons(const UpdateInfo& offer)
{
    return {QStringLiteral("Skip"), QStringLiteral("Later"),
            offer.isStore() ? QStringLiteral("Open store") : QStringLiteral("Update")};
}

// Call this only from inside a catch block: it rethrows the exception being handled to find its
// type, and a bare throw with none active ends the program.
void logFailure(const QString& what)
{
    try {
        throw;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kHome, what + QLatin1String(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        AppLog::d(log_tag::kHome, what + QLatin1String(": unknown error"));
    }
}
} // namespace

// The rows are created here and not with the sync, so QML can bind to them as constant properties
// before a catalogue load exists. They are children of the shell, which deletes them.
HomeScreenState::HomeScreenState(QObject* parent)
    : QObject(parent)
    , featuredLive_(new HomeRowModel(this, home_rows::kLiveTiles))
    , featuredMovies_(new HomeRowModel(this, home_rows::kPosterTiles))
    , featuredSeries_(new HomeRowModel(this, home_rows::kPosterTiles))
    , history_(new HomeRowModel(this, home_rows::kHistoryTiles))
    , favorites_(new HomeRowModel(this, home_rows::kFavoriteTiles))
{
}

HomeScreenState::~HomeScreenState() = default;

XtreamService* HomeScreenState::service() const { return service_.data(); }

void HomeScreenState::setService(XtreamService* service)
{
    if (service == service_)
        return;
    service_ = service;
    Q_EMIT serviceChanged();
    // Before initState the service is only stored; initState then attaches the sync and starts the
    // load.
    if (!started_ || !service)
        return;
    // Normally a new service makes a new shell; this keeps the shell right when it does not.
    if (sync_)
        sync_->setService(service->sharedFromThis());
    else
        attachSync();
    async::detached(sync_->loadAll());
}

void HomeScreenState::setPlaylistName(const QString& name)
{
    if (name == playlistName_)
        return;
    playlistName_ = name;
    Q_EMIT playlistNameChanged();
}

void HomeScreenState::setTabIndex(int index)
{
    // Values outside the Tab enum are ignored, and an unchanged index emits no signal.
    if (index < HomeTab || index > GuideTab || index == tabIndex_)
        return;
    tabIndex_ = index;
    Q_EMIT tabIndexChanged();
}

// Until a sync exists the page counts as loading, while the other status getters report empty or
// false.
bool HomeScreenState::loading() const { return sync_ ? sync_->loading() : true; }
QString HomeScreenState::statusText() const { return sync_ ? sync_->statusText() : QString(); }
bool HomeScreenState::statusIsError() const { return sync_ && sync_->statusIsError(); }
bool HomeScreenState::refreshing() const { return sync_ && sync_->refreshing(); }
bool HomeScreenState::canRetry() const { return sync_ && sync_->canRetry(); }

// Needs a non-null service_ and no sync yet. The current playlistName_ is passed on here, so QML
// must have set it before initState. The connections are made before the callers start loadAll, so
// no change signal of that load is missed.
void HomeScreenState::attachSync()
{
    sync_ = new CatalogueSync(service_->sharedFromThis(), playlistName_, this);
    connect(sync_, &CatalogueSync::statusChanged, this, &HomeScreenState::statusChanged);
    connect(sync_, &CatalogueSync::featuredLiveChanged, this,
            [this] { featuredLive_->replace(HomeRowModel::rowsOf(sync_->featuredLive(), &HomeRowModel::fromLive)); });
    connect(sync_, &CatalogueSync::featuredMoviesChanged, this, [this] {
        featuredMovies_->replace(HomeRowModel::rowsOf(sync_->featuredMovies(), &HomeRowModel::fromMovie));
    });
    connect(sync_, &CatalogueSync::featuredSeriesChanged, this, [this] {
        featuredSeries_->replace(HomeRowModel::rowsOf(sync_->featuredSeries(), &HomeRowModel::fromSeries));
    });
    connect(sync_, &CatalogueSync::homeFocusWanted, this, &HomeScreenState::_requestHomeFocus);
}

void HomeScreenState::initState()
{
    if (started_)
        return;
    // Set before the work below, so a second call returns at once and setService knows from now on
    // that it must start loads itself.
    started_ = true;
    async::detached(loadActiveProfile());
    async::detached(loadHistory());
    async::detached(loadFavorites());
    if (service_) {
        attachSync();
        async::detached(sync_->loadAll());
    } else {
        AppLog::d(log_tag::kHome, QStringLiteral("home shell without a catalogue service"));
    }
    // Also reads the exit confirmation preference. QCoro tasks start running at once, so that is
    // done before this call first suspends.
    async::detached(_checkResumeChannel());
    _requestHomeFocus();
    async::detached(_maybePromptUpdate());
}

// A back request on another tab leads to the home tab first; only on the home tab can it lead to
// the exit.
HomeScreenState::BackAction HomeScreenState::handleBack()
{
    if (tabIndex_ != HomeTab) {
        setTabIndex(HomeTab);
        _requestHomeFocus();
        return BackAction::ShowedHome;
    }
    const qint64 now = Clock::nowMs();
    // With confirmation on, a first press at 10000 ms shows the hint. A second at 11500 is 1500 ms
    // later, inside the 2000 ms window, and exits; one at 12000 is no longer inside and shows the
    // hint again. With confirmation off the first press exits.
    if (confirmExit_ && (!lastBackPress_ || now - *lastBackPress_ >= kExitHintMs)) {
        lastBackPress_ = now;
        // The hint stays up for as long as a second press counts as the exit.
        UiHost::showSnackBar(QStringLiteral("Press back again to exit"), std::chrono::milliseconds(kExitHintMs));
        return BackAction::ShowedHint;
    }
    Q_EMIT exitRequested();
    return BackAction::Exit;
}

void HomeScreenState::refreshCatalog()
{
    if (sync_)
        async::detached(sync_->refreshCatalog());
}

void HomeScreenState::retry()
{
    // A load still running is left alone, so repeated presses do not start a second one beside it.
    if (sync_ && !sync_->loading())
        async::detached(sync_->loadAll());
}

void HomeScreenState::navigate(const QUrl& screen, const QVariantMap& properties)
{
    async::detached(_navigate(screen, properties));
}

// The arguments are taken by value because the coroutine lives until the pushed screen closes,
// long after the caller's references may be gone.
QCoro::Task<> HomeScreenState::_navigate(QUrl screen, QVariantMap properties)
{
    QPointer<HomeScreenState> self(this);
    co_await UiHost::push(std::move(screen), std::move(properties));
    // The shell can be destroyed while the other screen is open.
    if (self)
        self->returned();
}

void HomeScreenState::returned()
{
    // The closed screen may have changed what was watched or marked as favourite, so both user
    // rows are read again.
    async::detached(loadHistory());
    async::detached(loadFavorites());
    _requestHomeFocus();
}

std::optional<UserInfo> HomeScreenState::userInfo() const { return sync_ ? sync_->userInfo() : std::nullopt; }

// The stored list and both copies in memory go together, so the row empties at once without a
// reload.
void HomeScreenState::clearHistory()
{
    Preferences::remove(WatchHistory::storageKey());
    historyItems_.clear();
    history_->replace({});
}

void HomeScreenState::_requestHomeFocus()
{
    // The first attempt once the current frame is done, the second when late items have settled.
    QMetaObject::invokeMethod(this, &HomeScreenState::focusAttempt, Qt::QueuedConnection);
    Clock::callAfter(std::chrono::milliseconds(kSecondFocusMs), this, [this] { focusAttempt(); });
}

void HomeScreenState::focusAttempt()
{
    // Tested when the attempt fires and not when it was requested, so a tab change in between
    // cancels the delayed attempt.
    if (tabIndex_ == HomeTab)
        Q_EMIT homeFocusAttempted();
}

void HomeScreenState::dismissResume()
{
    // The card's timer also ends here, so it does nothing when the card was already closed by
    // hand.
    if (!showResume_)
        return;
    showResume_ = false;
    Q_EMIT resumeChanged();
}

QCoro::Task<> HomeScreenState::_checkResumeChannel()
{
    QPointer<HomeScreenState> self(this);
    try {
        // Read before the early returns below, so the exit setting applies even when no resume
        // card is shown.
        confirmExit_ = Preferences::getBool(pref::kConfirmExit).value_or(pref::kConfirmExitDefault);
        const auto resume = Preferences::getBool(pref::kResumeLastChannel);
        // An unset preference counts as on; only a stored false turns the card off.
        if (resume && !*resume)
            co_return;
        const QString url = Preferences::getString(pref::kLastLiveUrl).value_or(QString());
        const QString name = Preferences::getString(pref::kLastLiveName).value_or(QString());
        // The card needs both a URL to play and a name to show.
        if (url.isEmpty() || name.isEmpty())
            co_return;
        // Stored without its password; the playlist it belongs to puts it back.
        const QList<stored_url::Account> accounts = co_await stored_url::accounts();
        if (!self)
            co_return;
        // URL, name and visibility are set before the one signal that announces all three.
        self->resumeUrl_ = stored_url::restore(url, accounts);
        self->resumeName_ = name;
        self->showResume_ = true;
        Q_EMIT self->resumeChanged();
        // The card closes by itself after 5 seconds.
        Clock::callAfter(std::chrono::milliseconds(kResumeCardMs), self, [self] { self->dismissResume(); });
    } catch (...) {
        logFailure(QStringLiteral("resume check"));
    }
}

QCoro::Task<> HomeScreenState::_maybePromptUpdate()
{
    QPointer<HomeScreenState> self(this);
    try {
        const std::optional<UpdateInfo> offer = co_await UpdateService::check();
        if (!offer || !self)
            co_return;
        // A skip is stored per build, so a later build is offered again.
        const bool isSkipped = co_await UpdateService::isSkipped(offer->build);
        if (isSkipped || !self)
            co_return;
        const int choice =
            co_await UiHost::ask(QStringLiteral("Update available"), updateText(*offer), updateButtons(*offer));
        // "Later" and other answers store nothing, so the same build can be offered again at a
        // later start. The shell is not used after the question, so `self` needs no further test.
        if (choice == 0)
            async::detached(UpdateService::skip(offer->build));
        else if (choice == 2)
            async::detached(UpdateService::launch(*offer));
    } catch (...) {
        logFailure(QStringLiteral("update prompt"));
    }
}

// The row is shown first with what is stored; thumbnails are looked for afterwards, so slow
// searches do not hold up the list.
QCoro::Task<> HomeScreenState::loadHistory(bool fill)
{
    QPointer<HomeScreenState> self(this);
    try {
        QList<WatchItem> items = co_await WatchHistory::getHistory();
        const QList<WatchItem> visible = co_await home_rows::visibleHistory(std::move(items));
        if (!self)
            co_return;
        // Filtering comes before collapsing, so a locked entry cannot stand for a visible one with
        // the same key and then take it off the row. The whole collapsed list is kept here
        // although the row model shows only 15 entries.
        self->historyItems_ = home_rows::deduplicateHistory(visible);
        self->history_->replace(HomeRowModel::rowsOf(self->historyItems_, &HomeRowModel::fromWatch));
        if (!fill)
            co_return;
        // Early in the start-up the featured rows may still be empty; posters then come from the
        // enrichment search alone.
        const QList<SeriesInfo> series = self->sync_ ? self->sync_->featuredSeries() : QList<SeriesInfo>{};
        const QList<VodStream> movies = self->sync_ ? self->sync_->featuredMovies() : QList<VodStream>{};
        // The lists are passed by value, so another loadHistory may replace historyItems_ while
        // this one waits.
        const int stored = co_await home_rows::fixMissingThumbnails(self->historyItems_, series, movies);
        if (stored > 0 && self) {
            // `false` ends the cycle: the second pass only reads the stored icons and does not
            // repeat searches that found nothing.
            co_await self->loadHistory(false);
        }
    } catch (...) {
        logFailure(QStringLiteral("watch history"));
    }
}

QCoro::Task<> HomeScreenState::loadFavorites()
{
    QPointer<HomeScreenState> self(this);
    try {
        QList<FavoriteItem> items = co_await FavoritesService::getAll();
        QList<FavoriteItem> visible = co_await lock_filter::visibleFavorites(std::move(items));
        if (!self)
            co_return;
        // The member takes the whole visible list first and the row is built from it, so both hold
        // the same entries in the same order.
        self->favoriteItems_ = std::move(visible);
        self->favorites_->replace(HomeRowModel::rowsOf(self->favoriteItems_, &HomeRowModel::fromFavorite));
    } catch (...) {
        logFailure(QStringLiteral("favourites"));
    }
}

QCoro::Task<> HomeScreenState::loadActiveProfile()
{
    QPointer<HomeScreenState> self(this);
    try {
        Profile profile = co_await ProfileService::getActiveProfile();
        // When loading fails the previous profile stays; before the first success profileLoaded()
        // is false.
        if (self) {
            self->activeProfile_ = std::move(profile);
            Q_EMIT self->activeProfileChanged();
        }
    } catch (...) {
        logFailure(QStringLiteral("active profile"));
    }
}
