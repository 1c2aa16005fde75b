/*
 * Handles the search screen's input, its held results and the opening of a hit. Text from the
 * screen, a hardware keyboard or the phone ends in editQuery, which restarts the debounce, and its
 * timeout starts the search. The complete hits stay in results_ and the model gets those the
 * content chips let through, so toggling a chip filters again without a new search. initState
 * registers the keyboard handler and the phone's text sink, and dispose removes both.
 */
#include "search_screen.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/heap_trim.h"
#include "platform/hardware_keyboard.h"
#include "screens/detail/detail_launch.h"
#include "screens/home/home_actions.h"
#include "screens/player/player_launch.h"
#include "services/db/db_service.h"
#include "services/enrichment/content_warning_service.h"
#include "services/remote/remote_command_router.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

#include <QKeyEvent>
#include <QRegularExpression>

SearchScreenState::SearchScreenState(QObject* parent) : QObject(parent), debounce_(new ClockTimer(this))
{
    debounce_->setSingleShot(true);
    debounce_->setInterval(Clock::Ms(kDebounceMs));
    // The text is read when the timer fires, so a burst of keystrokes leads to one search, for the
    // last text.
    connect(debounce_, &ClockTimer::timeout, this, [this] { async::detached(search(debounceText_)); });
}

// A screen destroyed without being closed still has to give up its handlers; after an earlier
// dispose this call returns at once.
SearchScreenState::~SearchScreenState() { dispose(); }

void SearchScreenState::setService(XtreamService* service)
{
    // The screen shares ownership, so the service lives at least as long as it is set here.
    service_ = service ? service->sharedFromThis() : nullptr;
    Q_EMIT serviceChanged();
}

void SearchScreenState::setScreen(QQuickItem* screen)
{
    screen_ = screen;
    Q_EMIT serviceChanged();
}

void SearchScreenState::setTvLayout(bool tv)
{
    if (tv == tvLayout_)
        return;
    tvLayout_ = tv;
    Q_EMIT changed();
}

QStringList SearchScreenState::hiddenCategoryList() const
{
    QStringList out;
    // Walking the chip names instead of the set gives a fixed order, which QSet does not have.
    for (const QString& chip : search_filter::chipNames())
        if (hiddenCategories_.contains(chip))
            out << chip;
    return out;
}

QStringList SearchScreenState::contentChips() { return search_filter::chipNames(); }

void SearchScreenState::initState()
{
    // A second run would register another keyboard handler and overwrite the id needed to remove
    // the first.
    if (started_)
        return;
    started_ = true;
    async::detached(checkDb());
    async::detached(preloadRatings());
    // Both callbacks are called from outside this object, so they hold a QPointer and do nothing
    // once it is gone.
    QPointer<SearchScreenState> self(this);
    keyboardHandler_ = HardwareKeyboard::addHandler(
        [self](const QKeyEvent& event) { return self && self->_handlePhysicalKey(event); });
    if (auto* router = RemoteCommandRouter::of(UiHost::navigator())) {
        remoteText_ = router->pushTextSink([self](QString text) {
            if (self)
                self->_acceptRemoteText(text);
        });
    }
}

void SearchScreenState::dispose()
{
    if (!started_)
        return;
    started_ = false;
    HardwareKeyboard::removeHandler(keyboardHandler_);
    keyboardHandler_ = 0;
    remoteText_.reset(); // phone text reaches no closed search
    debounce_->stop();
    waitingForDb_.reset();
    // A new generation makes current() false for searches still under way, so their late answers
    // are not applied.
    bump();
    // What the searches made and freed (on this thread, the database worker and its helpers)
    // stays with the allocator, in each thread's arena, until a trim; this is a quiet moment.
    heap_trim::releaseFreedSoon();
}

void SearchScreenState::setQuery(const QString& text)
{
    if (text == query_)
        return;
    query_ = text;
    Q_EMIT queryChanged();
}

void SearchScreenState::editQuery(const QString& text)
{
    setQuery(text);
    debounceText_ = text;
    debounce_->start();
    // settled compares the outcome's text with the query but notifies through changed, so
    // queryChanged alone would leave it stale in QML.
    Q_EMIT changed();
}

void SearchScreenState::selectType(int type)
{
    // The type comes from QML as a plain int and is checked before the cast, so type_ always holds
    // a real enumerator.
    if (type < int(SearchType::all) || type > int(SearchType::series))
        return;
    type_ = SearchType(type);
    Q_EMIT changed();
    async::detached(search(query_));
}

void SearchScreenState::toggleContentFilter(const QString& name)
{
    if (!search_filter::chipNames().contains(name))
        return;
    // remove tells whether the name was in the set, so one call both tests and switches it off;
    // otherwise it is switched on.
    if (!hiddenCategories_.remove(name))
        hiddenCategories_.insert(name);
    _applyContentFilters();
    Q_EMIT changed();
}

void SearchScreenState::_applyContentFilters()
{
    visible_.replace(search_filter::visible(results_, hiddenCategories_));
}

void SearchScreenState::setResults(QList<SearchResult> results, const QString& text)
{
    results_ = std::move(results);
    // Kept with the hits so that settled can tell whether they belong to the text now in the
    // query.
    outcomeText_ = text;
    _applyContentFilters();
}

void SearchScreenState::appendText(const QString& text) { editQuery(query_ + text); }

void SearchScreenState::backspace()
{
    if (!query_.isEmpty())
        editQuery(query_.chopped(1));
}

void SearchScreenState::clearText() { editQuery(QString()); }

bool SearchScreenState::typingPhysically() const
{
    // Zero means no physical key was pressed yet. A key at 10000 ms counts as typing up to 12999
    // and no longer at 13000.
    return lastPhysicalKeyMs_ > 0 && Clock::nowMs() - lastPhysicalKeyMs_ < kPhysicalTypingMs;
}

bool SearchScreenState::isTopScreen() const
{
    // An open dialog also counts as covering the screen, so keys pressed in it do not reach the
    // query.
    if (!screen_ || !screen_->window() || !UiHost::openDialogs().isEmpty())
        return false;
    Navigator* nav = UiHost::navigator();
    return nav && nav->currentScreen() == screen_.data();
}

bool SearchScreenState::_handlePhysicalKey(const QKeyEvent& event)
{
    // Only while this screen is the one shown: it stays mounted under the player and the pages it
    // opens, and letters typed there must not go into a hidden query.
    if (!started_ || !isTopScreen())
        return false;
    if (event.key() == Qt::Key_Backspace) {
        lastPhysicalKeyMs_ = Clock::nowMs();
        backspace();
        return true;
    }
    // One character from space to tilde, the printable ASCII range. Enter, control codes and "é"
    // fall through and return false.
    static const QRegularExpression printable(QStringLiteral("^[ -~]$"));
    const QString text = event.text();
    if (text.size() == 1 && printable.match(text).hasMatch()) {
        lastPhysicalKeyMs_ = Clock::nowMs();
        appendText(text);
        return true;
    }
    return false;
}

void SearchScreenState::_acceptRemoteText(const QString& text)
{
    if (!started_)
        return;
    // Phone text is the whole query, not a keystroke: it replaces what was typed.
    editQuery(text);
}

void SearchScreenState::focusSearchContent() { Q_EMIT focusContentRequested(visible_.rowCount() > 0); }

void SearchScreenState::openHit(int index)
{
    // The index counts rows of the filtered model, not of results_. The hit is passed by value, so
    // a new search cannot change it while it opens.
    if (index >= 0 && index < visible_.rowCount())
        async::detached(_onTap(visible_.results().at(index)));
}

QCoro::Task<void> SearchScreenState::_onTap(SearchResult hit) { co_await openResult(std::move(hit)); }

QCoro::Task<void> SearchScreenState::openResult(SearchResult hit)
{
    // This copy keeps the service alive across the waits below, even if setService replaces it
    // meanwhile.
    std::shared_ptr<XtreamService> service = service_;
    if (!service)
        co_return;
    if (hit.type == SearchType::live) {
        PlayerRequest request;
        request.title = hit.title;
        request.url = service->getLiveUrl(hit.streamId);
        request.icon = hit.icon;
        co_await player_launch::open(request);
        co_return;
    }
    HomeAction action;
    if (hit.type == SearchType::series) {
        SeriesInfo series;
        series.seriesId = hit.seriesId;
        // The detail page gets the uncleaned name where the hit carries one, else the title.
        series.name = hit.rawName.isEmpty() ? hit.title : hit.rawName;
        series.cover = hit.icon;
        action = home_actions::series(series);
    } else {
        VodStream movie;
        movie.streamId = hit.streamId;
        movie.name = hit.rawName.isEmpty() ? hit.title : hit.rawName;
        movie.streamIcon = hit.icon;
        movie.containerExtension = hit.containerExtension;
        action = home_actions::movie(movie, service.get());
    }
    // A raw pointer, valid because the local shared pointer lives until the open call has
    // finished.
    action.detail.service = service.get();
    co_await detail_launch::open(std::move(action.detail));
}
