/*
 * Holds the choices made in the player's menus and carries them out on the engine, the queue, the
 * download and favourites services and the host screen. Actions that wait for an answer run as
 * detached coroutines: a dialog is awaited, its answer is checked, and a plain setter then acts on
 * it. This object or the screen can go away during a wait, so code that continues afterwards tests
 * its QPointer first and only then mounted(), which reads host_. Display mode and speed are stored
 * as indexes into fixed lists, and several methods depend on the order of those lists.
 */
#include "player_menu.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/preferences.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "player_item_state.h"
#include "player_queue.h"
#include "player_resume.h"
#include "player_tracks.h"
#include "services/downloads/download_service.h"
#include "services/provider/runtime_config.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "services/ui/window_service.h"
#include "services/user/autoplay_setting.h"
#include "services/user/favorites_service.h"

#include <QPointer>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// The option dialog's answer: the index chosen, or nothing when it was dismissed.
std::optional<int> chosenIndex(const QVariant& answer, qsizetype count)
{
    bool ok = false;
    const int index = answer.toInt(&ok);
    // A dismissed dialog or a non-numeric answer fails the conversion, and the range test drops
    // the rest. With 9 options, 8 is accepted while 9 and -1 give nothing, so callers can index
    // their list directly.
    return ok && answer.isValid() && index >= 0 && index < count ? std::optional<int>(index) : std::nullopt;
}

QCoro::Task<QVariant> showOptions(const QString& title, const QStringList& options, int current)
{
    static const QUrl dialog(screen_url::kPlayerOptionDialog);
    return UiHost::showDialog(
        dialog,
        {{QStringLiteral("title"), title}, {QStringLiteral("options"), options}, {QStringLiteral("current"), current}});
}

} // namespace

PlayerMenu::PlayerMenu(PlayerMenuHost& host, PlayerQueue& queue, PlayerItemState& itemState, PlayerTracks& tracks,
                       QObject* parent)
    : QObject(parent)
    , host_(host)
    , queue_(queue)
    , itemState_(itemState)
    , tracks_(tracks)
    , sleepTimer_(new ClockTimer(this))
    , sleepTickTimer_(new ClockTimer(this))
{
    sleepTimer_->setSingleShot(true);
    // The tick only counts down what the label shows; sleepTimer_ is the one that leaves the
    // player. A 15 minute timer starts at 900 seconds, and the first tick makes it 840, shown as
    // "Sleep 14m".
    connect(sleepTickTimer_, &ClockTimer::timeout, this, [this] {
        if (!mounted())
            return;
        // The bounds keep the count between zero and the chosen length, so a late tick cannot make
        // it negative.
        sleepRemainingSec_ = qBound(0, sleepRemainingSec_ - 60, sleepMinutes_ * 60);
        redraw();
    });
    connect(sleepTimer_, &ClockTimer::timeout, this, [this] {
        // The countdown stops before the mounted test, so it does not go on ticking even when the
        // screen is already gone.
        sleepTickTimer_->stop();
        if (!mounted())
            return;
        AppLog::d(log_tag::kPlayer, QStringLiteral("sleep timer: leaving the player"));
        host_.exitPlayer();
    });
}

PlayerMenu::~PlayerMenu() = default;

QList<PlayerMenu::SleepOption> PlayerMenu::sleepOptions()
{
    // "Off" has to stay first with 0 minutes: the dialog marks row 0 when no row matches the
    // current setting.
    return {{QStringLiteral("Off"), 0},       {QStringLiteral("15 min"), 15},   {QStringLiteral("30 min"), 30},
            {QStringLiteral("45 min"), 45},   {QStringLiteral("60 min"), 60},   {QStringLiteral("90 min"), 90},
            {QStringLiteral("2 hours"), 120}, {QStringLiteral("3 hours"), 180}, {QStringLiteral("4 hours"), 240}};
}

QStringList PlayerMenu::displayModeNames()
{
    // The position in this list is the display mode number. The tables in aspectRatio() and
    // applyDisplayMode() use the same order, so an entry added or moved here must be changed there
    // too.
    return {QStringLiteral("Normal"), QStringLiteral("Full"), QStringLiteral("Zoom"),
            QStringLiteral("4:3"),    QStringLiteral("16:9"), QStringLiteral("2.35:1")};
}

// 1.0 must stay at index 2, which is both the starting value of speedIndex_ and the index for
// which speedLabel() returns an empty text.
QList<double> PlayerMenu::speeds() { return {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}; }

bool PlayerMenu::mounted() const { return !host_.isDisposed(); }

void PlayerMenu::redraw()
{
    if (mounted())
        Q_EMIT changed();
}

void PlayerMenu::setModalOpen(bool open)
{
    if (open != modalOpen_) {
        modalOpen_ = open;
        Q_EMIT modalOpenChanged();
    }
}

QCoro::Task<void> PlayerMenu::runModal(QCoro::Task<void> action)
{
    // The menu can be destroyed while the modal is open. The coroutine frame outlives it, so the
    // flag is reset only if the pointer is still set.
    QPointer<PlayerMenu> self(this);
    // The caller has already created the task, and a QCoro task starts running at once, so the
    // dialog may have been requested just before this flag goes up.
    setModalOpen(true);
    try {
        co_await std::move(action);
    } catch (...) {
        // A failing dialog must also lower the flag, or the key map would stay idle for good. The
        // error is then passed on to the awaiting caller.
        if (self)
            setModalOpen(false);
        throw;
    }
    if (self)
        setModalOpen(false);
}

// ---- sleep timer ----

QString PlayerMenu::sleepLabel() const
{
    // Whole minutes, rounded down. The zero test is on the chosen length and not on the remaining
    // time, so an armed timer in its last minute reads "Sleep 0m" instead of looking switched off.
    return sleepMinutes_ == 0 ? QStringLiteral("Sleep") : QStringLiteral("Sleep %1m").arg(sleepRemainingSec_ / 60);
}

void PlayerMenu::showSleepTimerDialog() { async::detached(runModal(_showSleepTimerDialog())); }

QCoro::Task<void> PlayerMenu::_showSleepTimerDialog()
{
    QPointer<PlayerMenu> self(this);
    // The list is kept in the coroutine, so the index that comes back refers to the same rows the
    // dialog displayed.
    const auto options = sleepOptions();
    QStringList labels;
    int current = 0;
    for (int i = 0; i < options.size(); ++i) {
        labels << options.at(i).label;
        // Finds the row to mark: with a 30 minute timer running, current becomes 2.
        if (options.at(i).minutes == sleepMinutes_)
            current = i;
    }
    const QVariant answer = co_await showOptions(QStringLiteral("Sleep Timer"), labels, current);
    const auto index = chosenIndex(answer, options.size());
    // The order matters: mounted() is a member call and may only run once self is known to be
    // alive.
    if (self && index && mounted())
        setSleepTimer(options.at(*index).minutes);
}

void PlayerMenu::setSleepTimer(int minutes)
{
    // Both timers stop first, so choosing a new length replaces the running one and starts a full
    // period. Zero and negative values end here as "off".
    sleepTimer_->stop();
    sleepTickTimer_->stop();
    if (minutes > 0) {
        sleepMinutes_ = minutes;
        sleepRemainingSec_ = minutes * 60;
        sleepTickTimer_->start(60s);
        sleepTimer_->start(std::chrono::minutes(minutes));
    } else {
        sleepMinutes_ = 0;
        sleepRemainingSec_ = 0;
    }
    redraw();
}

void PlayerMenu::stopTimers()
{
    // Only the timers stop. The chosen and remaining times keep their values and no change is
    // signalled, unlike setSleepTimer(0).
    sleepTimer_->stop();
    sleepTickTimer_->stop();
}

// ---- display mode and speed ----

double PlayerMenu::aspectRatio() const
{
    // Indexed by display mode. displayMode_ is used unchecked because setDisplayMode() refuses
    // values outside the list, and the first three modes force no ratio.
    static const double ratios[] = {0, 0, 0, 4.0 / 3.0, 16.0 / 9.0, 2.35};
    return ratios[displayMode_];
}

void PlayerMenu::cycleAspect() { async::detached(_showDisplayModeDialog()); }

QCoro::Task<void> PlayerMenu::_showDisplayModeDialog()
{
    QPointer<PlayerMenu> self(this);
    const QVariant answer = co_await showOptions(QStringLiteral("Display Mode"), displayModeNames(), displayMode_);
    const auto index = chosenIndex(answer, displayModeNames().size());
    if (self && index && mounted())
        setDisplayMode(*index);
}

void PlayerMenu::setDisplayMode(int mode)
{
    // This can be called from the view with any number, and the stored value later indexes two
    // fixed arrays, so the range is enforced here.
    if (mode < 0 || mode >= displayModeNames().size())
        return;
    displayMode_ = mode;
    // The mode is stored before it is applied, because applyDisplayMode() reads displayMode_.
    // Without an engine the choice is still kept and shown.
    applyDisplayMode();
    redraw();
}

// The engine scales the picture itself: fit, stretch, crop, or fit with a forced ratio.
void PlayerMenu::applyDisplayMode()
{
    auto* engine = host_.engine();
    if (!engine || !mounted())
        return;
    // All three properties are written for every mode so that nothing remains of the previous one.
    // Going from mode 2 to mode 3, for example, sets panscan back to 0.0 and the aspect to 4:3
    // while keepaspect stays "yes".
    static const char* aspects[] = {"-1", "-1", "-1", "4:3", "16:9", "2.35"};
    async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kKeepaspect),
                                        displayMode_ == 1 ? QStringLiteral("no") : QStringLiteral("yes")));
    async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kPanscan),
                                        displayMode_ == 2 ? QStringLiteral("1.0") : QStringLiteral("0.0")));
    async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kVideoAspectOverride),
                                        QString::fromUtf8(aspects[displayMode_])));
}

QString PlayerMenu::speedLabel() const
{
    if (speedIndex_ == 2)
        return {};
    const double v = speed();
    // 2.0x keeps its decimal; 0.75x and 1.25x keep both.
    return (v == 2.0 ? QStringLiteral("2.0") : QString::number(v)) + QLatin1Char('x');
}

void PlayerMenu::cycleSpeed()
{
    // Wraps around at the end: index 2 (1.0) goes to 3 (1.25), and index 5 (2.0) goes back to 0
    // (0.5). The index moves even when there is no engine to receive the speed.
    speedIndex_ = (speedIndex_ + 1) % int(speeds().size());
    redraw();
    if (auto* engine = host_.engine(); engine && mounted())
        async::detached(engine->setProperty(QString::fromUtf8(mpv_names::kSpeed), QString::number(speed())));
}

// ---- episode list ----

void PlayerMenu::showPlaylist() { async::detached(_showPlaylist()); }

QCoro::Task<void> PlayerMenu::_showPlaylist()
{
    static const QUrl sheet(screen_url::kPlayerEpisodeSheet);
    QPointer<PlayerMenu> self(this);
    QStringList titles;
    for (const PlayerItem& item : queue_.items())
        titles << item.title;
    const QVariant answer = co_await UiHost::showDialog(
        sheet, {{QStringLiteral("titles"), titles}, {QStringLiteral("current"), queue_.index()}});
    // Checked against the titles that were shown. playFromList() checks again against the queue as
    // it is now, since that may have changed while the sheet was open.
    const auto index = chosenIndex(answer, titles.size());
    if (self && index && mounted())
        playFromList(*index);
}

void PlayerMenu::playFromList(int index)
{
    if (!mounted() || index < 0 || index >= queue_.items().size())
        return;
    // A chosen entry is no "next": no completion mark, no guard, and a dismissed card stays dismissed.
    queue_.moveTo(index, /*resetDismissed=*/false);
}

// ---- recording ----

void PlayerMenu::saveForLater() { async::detached(_saveForLater()); }

QCoro::Task<void> PlayerMenu::_saveForLater()
{
    // One button covers several cases, tested in this order: a running download is paused, a
    // paused one is resumed, a saved one is left alone, and otherwise a new one is started.
    if (!mounted() || queue_.index() < 0 || queue_.index() >= queue_.items().size())
        co_return;
    // A copy, because the queue may move to another item or change during the waits below, and the
    // whole action must stay with the item it began on.
    const PlayerItem item = queue_.items().at(queue_.index());
    if (item.url.contains(QLatin1String("/live/")))
        co_return;
    QPointer<PlayerMenu> self(this);
    if (itemState_.downloadActive()) {
        co_await DownloadService::pauseDownload(DownloadService::idFromUrl(item.url));
        co_return;
    }
    if (itemState_.downloadPaused()) {
        const QList<DownloadItem> all = co_await DownloadService::getDownloads();
        if (!self || !mounted())
            co_return;
        // The paused download is found by its source URL. If the list holds no match, the action
        // ends without starting a second download.
        for (const DownloadItem& d : all) {
            if (d.sourceUrl != item.url)
                continue;
            itemState_.markSaving();
            co_await DownloadService::resumeDownload(d);
            co_return;
        }
        co_return;
    }
    if (itemState_.downloadSaved())
        co_return;
    const bool shown = co_await DownloadService::hasShownDisclaimer();
    if (!self || !mounted())
        co_return;
    if (!shown) {
        const int answer =
            co_await UiHost::ask(QStringLiteral("Local Recording"),
                                 QStringLiteral("Saving is for personal, time-shifted viewing of content you are "
                                                "authorized to access. Saved content auto-expires after 48 hours "
                                                "by default."),
                                 {QStringLiteral("Cancel"), QStringLiteral("Accept")});
        // The answer is the button's index, so only 1, "Accept", goes on. Any other value counts
        // as a refusal and leaves the disclaimer unmarked, so it is asked again next time.
        if (answer != 1 || !self || !mounted())
            co_return;
        co_await DownloadService::markDisclaimerShown();
        if (!self || !mounted())
            co_return;
    }
    // Anything without "/movie/" in its URL is filed as a series; live URLs have already been
    // turned away above.
    const QString type =
        item.url.contains(QLatin1String("/movie/")) ? QStringLiteral("movie") : QStringLiteral("series");
    QString failure;
    try {
        co_await DownloadService::startDownload(item.icon, RuntimeConfig::cleanName(item.title), type, item.url);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // An empty failure means success further down, so an exception with an empty message needs
        // a text of its own.
        if (failure.isEmpty())
            failure = QStringLiteral("Save failed");
    }
    if (!self || !mounted())
        co_return;
    if (failure.isEmpty()) {
        // "Saving…" once the title is in the saved list: until then the start may still be refused.
        itemState_.markSaving();
        co_return;
    }
    const qsizetype at = failure.indexOf(QLatin1String("Exception: "));
    // 11 is the length of the prefix searched for: "Exception: disk full" is shown as "disk full".
    if (at >= 0)
        failure.remove(at, 11);
    UiHost::showSnackBar(failure);
}

// ---- external display ----

void PlayerMenu::playOnExternalDisplay() { async::detached(_playOnExternalDisplay()); }

QCoro::Task<void> PlayerMenu::_playOnExternalDisplay()
{
    QPointer<PlayerMenu> self(this);
    const QString answer = co_await WindowService::fullscreenOnExternal();
    if (!self || !mounted())
        co_return;
    // Comes before the messages and for every answer, so the controls are refreshed even when no
    // display was found.
    host_.redraw(PlayerOverlay::Controls);
    if (answer == QLatin1String("moved"))
        UiHost::showSnackBar(QStringLiteral("Moved to the TV \u2014 press F for fullscreen."), 3s);
    else if (answer == QLatin1String("mirrored"))
        UiHost::showSnackBar(QStringLiteral("Your screen is mirrored \u2014 the TV already shows the video."), 3s);
    else
        UiHost::showSnackBar(QStringLiteral("No external display (TV) detected. Connect one first."), 4s);
}

// ---- favourite and autoplay ----

std::optional<PlayerMenu::FavoriteTarget> PlayerMenu::favoriteTarget(const PlayerQueue& queue,
                                                                     const PlayerMenuHost& host)
{
    // An empty or unpositioned queue has no target. A result therefore also guarantees that the
    // current index is valid, which _togglePlayerFavorite() relies on when it reads the item.
    const int i = queue.index();
    if (i < 0 || i >= queue.items().size())
        return std::nullopt;
    if (host.currentIsLive()) {
        // The id belongs to the channel the screen opened with; another channel of the queue has none.
        if (const auto id = host.liveStreamId(); id && *id >= 1 && i == host.startIndex())
            return FavoriteTarget{*id, QStringLiteral("live")};
        return std::nullopt;
    }
    // The series is tried before the URL, so an item with seriesId 42 gives 42 and "series"
    // whatever its URL looks like. Ids below 1 count as absent.
    if (const qint64 series = queue.items().at(i).seriesId; series >= 1)
        return FavoriteTarget{series, QStringLiteral("series")};
    // A film is known by the number in its URL.
    if (const QString& url = queue.items().at(i).url; PlayerResume::favoriteKind(url) == QLatin1String("movie"))
        if (const qint64 id = PlayerResume::favoriteId(url); id >= 1)
            return FavoriteTarget{id, QStringLiteral("movie")};
    return std::nullopt;
}

bool PlayerMenu::favoriteAvailable() const { return favoriteTarget(queue_, host_).has_value(); }

void PlayerMenu::togglePlayerFavorite() { async::detached(_togglePlayerFavorite()); }

QCoro::Task<void> PlayerMenu::_togglePlayerFavorite()
{
    const auto target = favoriteTarget(queue_, host_);
    if (!target || !mounted())
        co_return;
    const PlayerItem item = queue_.items().at(queue_.index());
    FavoriteItem favorite;
    favorite.id = target->id;
    favorite.name = item.title;
    favorite.icon = item.icon;
    favorite.type = target->kind;
    favorite.url = item.url;
    QPointer<PlayerMenu> self(this);
    bool now = false;
    try {
        // The service returns the new state, and that value is what gets displayed. When it
        // throws, the shown state stays as it was and the failure is only logged.
        now = co_await FavoritesService::toggleFavorite(favorite);
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kPlayer, QStringLiteral("favourite not changed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !mounted())
        co_return;
    itemState_.setFavorite(now);
}

void PlayerMenu::toggleAutoplay()
{
    host_.setAutoplayNext(!host_.autoplayNext());
    // The value is read back from the host, so the setting that is stored is the one the host
    // really holds.
    autoplay_setting::store(host_.autoplayNext());
}

// ---- the audio and subtitle sheet ----

void PlayerMenu::showAudioSubtitles() { async::detached(_showAudioSubtitles()); }

QCoro::Task<void> PlayerMenu::_showAudioSubtitles()
{
    auto sheet = tracks_.showAudioSubtitles();
    // Nothing of this object is used after the wait, so no pointer check is needed here;
    // runModal() does its own.
    co_await runModal(std::move(sheet));
}
