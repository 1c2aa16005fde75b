// DlnaService's control of the renderer in use: the cast, the resume at a position, transport
// commands and the watchdog. Discovery is in dlna_discovery.cpp.
#include "dlna_service.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "cast_activity.h"
#include "cast_relay.h"
#include "cast_service.h"
#include "dlna_description.h"
#include "dlna_soap.h"

#include <QHostAddress>
#include <QUrl>

#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdogEvery = 8s;
// Each attempt starts with a 1.3 s sleep, so a renderer that does not get to PLAYING is given at
// least 35 × 1.3 s = 45.5 s.
constexpr int kResumeAttempts = 35;
// Re-casts in a row, without the watchdog having seen PLAYING in between.
constexpr int kMaxAutoRecasts = 3;

struct DlnaState {
    std::unique_ptr<DlnaTransport> standIn;
    std::optional<DlnaDevice> device;
    // Grows whenever the renderer in use changes hands (a cast set up, a stop): a resume seek
    // started for one cast never acts on the next.
    quint64 generation = 0;
    std::optional<QString> lastUrl, lastTitle;
    double lastDurationSec = 0;
    // In the item's own time: the watchdog adds tsShiftSec to what the renderer reports before
    // storing it here.
    double lastPositionSec = 0;
    bool tsShifted = false;
    // Where the relayed stream begins within the item. The renderer counts from 0 at that point,
    // so its position alone is too small by this much.
    double tsShiftSec = 0;
    // True while a cast is being set up. Each way out of the set-up has to clear it, or later
    // casts would all be refused with DlnaBusy.
    bool busy = false;
    std::unique_ptr<ClockTimer> watchdog;
    int autoRecasts = 0;
};

DlnaState& dlna()
{
    // Created on first use and not deleted, so no timer is torn down at program exit. The object
    // also stays at one address, which lets coroutines hold a reference to it across a co_await;
    // resetForTests() assigns into it for that reason too.
    static auto* s = new DlnaState;
    return *s;
}

// The control URL is the identity; two devices with the same name are still different renderers.
bool sameRenderer(const DlnaDevice& a, const DlnaDevice& b) { return a.controlUrl == b.controlUrl; }

// Absent when the answer holds no readable time. A failed exchange throws out of dlna_soap::call
// instead, so callers can tell the two apart.
QCoro::Task<std::optional<qint64>> positionInfo(DlnaDevice renderer)
{
    const QString answer =
        co_await dlna_soap::call(renderer, QStringLiteral("GetPositionInfo"), dlna_soap::positionInfoAction());
    co_return dlna_soap::parsePosition(answer);
}

QCoro::Task<QString> transportState(DlnaDevice renderer)
{
    const QString answer =
        co_await dlna_soap::call(renderer, QStringLiteral("GetTransportInfo"), dlna_soap::transportInfoAction());
    co_return dlna_soap::parseTransportState(answer);
}

// For places where a renderer that does not answer must not hold up what comes next, such as
// casting to another one.
QCoro::Task<void> stopIgnoringFailure(DlnaDevice renderer)
{
    try {
        co_await dlna_soap::call(renderer, QStringLiteral("Stop"), dlna_soap::stopAction());
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kDlna, QStringLiteral("stop failed: ") + QString::fromUtf8(e.what()));
    }
}

// Rethrows the pointer because that is the way to reach what() from a catch (...) block.
QString errorOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Ends the timer, not a tick that is already waiting for an answer. Such a tick notices the change
// by comparing generations.
void stopWatchdog() { dlna().watchdog.reset(); }

// Declared ahead because the calls form a circle: realCast() starts the watchdog, and its tick
// calls realCast().
void startWatchdog();

// A cast set up since, or one being set up now (it may already have the TV playing its item),
// or a stop.
bool handedOn(quint64 generation) { return dlna().generation != generation || dlna().busy; }

// Waits for the renderer to play, then seeks it to the target until it reports a position
// within the tolerance. Ends silently when another cast or a stop has taken over.
QCoro::Task<void> resumeSeek(DlnaDevice renderer, quint64 generation, double resumeSec)
{
    const double target = std::round(resumeSec);
    // A tenth of the target, held between 15 s and 120 s: a target of 100 s allows 15 s, 600 s
    // allows 60 s and 3600 s allows 120 s.
    const double tolerance = std::round(std::clamp(target * 0.1, 15.0, 120.0));
    for (int attempt = 0; attempt < kResumeAttempts; ++attempt) {
        co_await Clock::sleep(1300ms);
        // The renderer may have changed hands during any suspension, so the check is repeated
        // after every sleep, and in particular right before the Seek is sent.
        if (handedOn(generation))
            co_return;
        try {
            const QString state = co_await transportState(renderer);
            if (state != QLatin1String("PLAYING")) {
                // Logs attempts 0, 5, 10 and so on, so that a slow start does not fill the log.
                if (attempt % 5 == 0)
                    AppLog::d(log_tag::kDlna, QStringLiteral("waiting to seek: ") + state);
                continue;
            }
            co_await Clock::sleep(600ms);
            if (handedOn(generation))
                co_return;
            // Always the renderer's own Seek, also for MPEG-TS: a re-cast here would start a
            // resume of its own.
            co_await dlna_soap::call(renderer, QStringLiteral("Seek"), dlna_soap::seekAction(target));
            co_await Clock::sleep(2s);
            if (handedOn(generation))
                co_return;
            // A Seek that was accepted is not proof that it worked, so the position is read back
            // two seconds later. If it is missing or too far off, the next attempt seeks again.
            const auto at = co_await positionInfo(renderer);
            if (at && std::abs(target - double(*at)) < tolerance) {
                AppLog::d(log_tag::kDlna, QStringLiteral("resumed at %1s (target %2s)").arg(*at).arg(qint64(target)));
                co_return;
            }
            AppLog::d(log_tag::kDlna, QStringLiteral("seek did not land (at %1) — retrying")
                                          .arg(at ? QString::number(*at) + QLatin1Char('s') : QStringLiteral("null")));
        } catch (...) {
            AppLog::d(log_tag::kDlna,
                      QStringLiteral("resume-seek attempt %1: %2").arg(attempt).arg(errorOf(std::current_exception())));
        }
    }
    AppLog::d(log_tag::kDlna, QStringLiteral("TV never confirmed resume seek — playing from 0"));
}

// Sets up one cast in a fixed order: end what is running, choose between byte shift and seek,
// expose the URL through the relay, send SetAVTransportURI and Play, and only then take the target
// as the renderer in use. A failure before that point is rethrown to the caller. The resume seek
// comes last and does not throw.
QCoro::Task<void> realCast(DlnaDevice target, QString title, QString url, double positionSec, double durationSec)
{
    auto& s = dlna();
    // There is no suspension between this test and the line that sets busy, so two calls cannot
    // both get through.
    if (s.busy) {
        AppLog::d(log_tag::kDlna, QStringLiteral("cast already in progress — ignoring overlapping request"));
        throw DlnaBusy();
    }
    // Remembered before anything can fail: if a cast to the renderer in use fails, the watchdog
    // has this item to try again.
    s.lastUrl = url;
    s.lastTitle = title;
    if (durationSec > 0)
        s.lastDurationSec = durationSec;
    s.busy = true;
    // An optional, so that it can be ended before the resume seek; when an exception leaves the
    // function it ends by itself.
    std::optional<CastActivity::SettingUp> settingUp;
    settingUp.emplace();
    // Copies, because stop() may clear the device and raise the generation during any of the
    // awaits below.
    const std::optional<DlnaDevice> inUse = s.device;
    const quint64 before = s.generation;
    double resumeSec = positionSec;
    try {
        // One kind of cast at a time.
        if (CastService::session())
            co_await CastService::stop();
        if (inUse)
            co_await stopIgnoringFailure(*inUse);
        // Cleared before the choice is made, or the shift of the last cast would be added to the
        // positions of this one.
        s.tsShifted = false;
        s.tsShiftSec = 0;
        qint64 shift = 0;
        // For a .ts file beyond 10 s the relay is asked for a byte offset, so the stream starts at
        // the wanted place and needs no Seek. Without a usable offset the cast goes on unshifted
        // and resumeSeek() does the work.
        if (CastRelay::extensionOf(url) == QLatin1String("ts") && positionSec > 10) {
            const auto offset = co_await CastRelay::resolveTsOffset(url, durationSec, positionSec);
            if (offset && *offset >= 1) {
                s.tsShifted = true;
                s.tsShiftSec = positionSec;
                // Rounded down to a whole 188-byte MPEG-TS packet, so the stream starts on a
                // packet boundary: an offset of 1000000 becomes 999972.
                shift = *offset - *offset % 188;
                AppLog::d(log_tag::kDlna, QStringLiteral("TS byte-shift seek (calibrated): %1s → %2MB")
                                              .arg(std::lround(positionSec))
                                              .arg(shift / 1048576));
                // The shifted stream already begins at the position; a Seek on top would skip
                // ahead a second time.
                resumeSec = 0;
            }
        }
        const QString mime = CastRelay::contentTypeFor(url);
        const QString relayUrl = CastRelay::expose(url, shift, QHostAddress(QUrl(target.controlUrl).host()));
        // Must come before Play, which acts on the URI set here.
        co_await dlna_soap::call(target, QStringLiteral("SetAVTransportURI"),
                                 dlna_soap::setUriAction(relayUrl, dlna_soap::didl(title, relayUrl, mime)));
        co_await dlna_soap::call(target, QStringLiteral("Play"), dlna_soap::playAction());
        // stop() knows just the device in use, and the target is not that yet. A stop during the
        // set-up therefore shows only as a changed generation, and the target, which has been told
        // to play, has to be stopped here.
        if (s.generation != before) {
            // Casting was stopped while this one was being set up: the stop wins.
            co_await stopIgnoringFailure(target);
            throw std::runtime_error("Casting was stopped");
        }
    } catch (...) {
        s.busy = false;
        // The renderer in use was sent Stop above. Given up for another, it is no longer in use;
        // the same one stays in use with its watchdog, which casts again while re-casts are left.
        if (inUse && s.device && !sameRenderer(*s.device, target)) {
            stopWatchdog();
            s.device.reset();
            // Ends a resume seek that is still running for the renderer given up.
            ++s.generation;
            CastRelay::expireRoutes();
        }
        throw;
    }
    // From here to the start of the watchdog nothing suspends, so no other call sees a
    // half-updated state. The new generation ends the resume seek of the cast before.
    s.device = target;
    const quint64 generation = ++s.generation;
    // If the stream drops before the watchdog has read a position, the re-cast starts from the one
    // asked for.
    s.lastPositionSec = positionSec;
    s.busy = false;
    settingUp.reset(); // the resume seek below is not part of the set-up
    startWatchdog();
    AppLog::d(log_tag::kDlna, QStringLiteral("casting \"%1\" to %2").arg(title, target.name));
    // 5 s or less is not worth a seek and plays from the start. A shifted stream has 0 here and is
    // left alone too.
    if (resumeSec > 5)
        co_await resumeSeek(target, generation, resumeSec);
}

// One look at the renderer: while it plays or is paused the position is noted, and when it has
// stopped although the item was not near its end, the item is cast again from the last position
// noted.
QCoro::Task<void> watchdogTick()
{
    auto& s = dlna();
    if (!s.device) {
        stopWatchdog();
        co_return;
    }
    if (s.busy)
        co_return;
    // Both are taken before the first await, to find out afterwards whether the answer still
    // concerns the renderer in use.
    const DlnaDevice renderer = *s.device;
    const quint64 generation = s.generation;
    QString state;
    try {
        state = co_await transportState(renderer);
        if (state == QLatin1String("PLAYING") || state == QLatin1String("PAUSED_PLAYBACK")) {
            const auto at = co_await positionInfo(renderer);
            if (dlna().generation != generation)
                co_return;
            // With a shift of 600 s and a reported 30 s, the position in the item is 630 s.
            if (at)
                s.lastPositionSec = s.tsShiftSec + double(*at);
            // Only real playing gives the re-casts back. A pause leaves the count as it is.
            if (state == QLatin1String("PLAYING"))
                s.autoRecasts = 0;
            co_return;
        }
    } catch (...) {
        // No answer does not mean the stream was dropped; nothing is changed and a later tick asks
        // again.
        co_return;
    }
    // A stop or another cast may have come in while the state was being asked for.
    if (dlna().generation != generation || s.busy)
        co_return;
    // Other states, such as TRANSITIONING or an empty one, are left to settle.
    if (state != QLatin1String("STOPPED") && state != QLatin1String("NO_MEDIA_PRESENT"))
        co_return;
    if (s.autoRecasts >= kMaxAutoRecasts)
        co_return;
    // Past 97 % the stop counts as the normal end: of 3600 s, anything after 3492 s. With a length
    // of 60 s or less, or none known, this test does not apply.
    if (s.lastDurationSec > 60 && s.lastPositionSec > 0.97 * s.lastDurationSec)
        co_return;
    if (!s.lastUrl || !s.lastTitle)
        co_return;
    // Counted before the cast, so that attempts which fail use up the allowance as well.
    ++s.autoRecasts;
    AppLog::d(log_tag::kDlna, QStringLiteral("smart-fix: TV %1 at %2s — auto re-cast (attempt %3)")
                                  .arg(state)
                                  .arg(std::lround(s.lastPositionSec))
                                  .arg(s.autoRecasts));
    try {
        co_await realCast(renderer, *s.lastTitle, *s.lastUrl, s.lastPositionSec, s.lastDurationSec);
    } catch (...) {
        AppLog::d(log_tag::kDlna, QStringLiteral("auto re-cast failed: ") + errorOf(std::current_exception()));
    }
}

void startWatchdog()
{
    auto& s = dlna();
    s.watchdog = std::make_unique<ClockTimer>();
    // The tick runs detached from the timer, so a tick that casts again can have this timer
    // replaced while its own coroutine goes on.
    QObject::connect(s.watchdog.get(), &ClockTimer::timeout, s.watchdog.get(), [] { async::detached(watchdogTick()); });
    s.watchdog->start(kWatchdogEvery);
}

} // namespace

DlnaBusy::DlnaBusy() : std::runtime_error("Another cast is still being set up") {}

// Refers to the live state, which a cast or a stop changes; a caller that suspends needs a copy of
// its own.
const std::optional<DlnaDevice>& DlnaService::device() { return dlna().device; }

QCoro::Task<QList<DlnaDevice>> DlnaService::discover()
{
    if (auto* t = dlna().standIn.get()) {
        co_return co_await t->discover();
    }
    co_return co_await dlna_discovery::discover();
}

QCoro::Task<> DlnaService::castUrl(DlnaDevice device, QString title, QString url, double positionSec,
                                   double durationSec)
{
    auto& s = dlna();
    if (auto* t = s.standIn.get()) {
        if (s.busy)
            throw DlnaBusy();
        s.busy = true;
        const CastActivity::SettingUp settingUp;
        try {
            if (CastService::session())
                co_await CastService::stop();
            co_await t->castUrl(device, title, url, positionSec, durationSec);
        } catch (...) {
            s.busy = false;
            throw;
        }
        s.busy = false;
        s.device = device;
        ++s.generation;
        co_return;
    }
    co_await realCast(std::move(device), std::move(title), std::move(url), positionSec, durationSec);
}

QCoro::Task<> DlnaService::recast(QString title, QString url)
{
    auto& s = dlna();
    if (!s.device)
        co_return;
    if (auto* t = s.standIn.get()) {
        co_await t->recast(title, url);
        co_return;
    }
    // A copy, since the set-up outlives this call's view of the state. Position 0 means no shift
    // and no resume seek, and DlnaBusy reaches the caller.
    const DlnaDevice renderer = *s.device;
    co_await realCast(renderer, std::move(title), std::move(url), 0, 0);
}

// Does nothing without a renderer; a failed or refused exchange throws to the caller.
QCoro::Task<> DlnaService::play()
{
    auto& s = dlna();
    if (!s.device)
        co_return;
    if (auto* t = s.standIn.get()) {
        co_await t->play();
        co_return;
    }
    co_await dlna_soap::call(*s.device, QStringLiteral("Play"), dlna_soap::playAction());
}

// The watchdog takes PAUSED_PLAYBACK for a running cast, so a pause does not bring on a re-cast.
QCoro::Task<> DlnaService::pause()
{
    auto& s = dlna();
    if (!s.device)
        co_return;
    if (auto* t = s.standIn.get()) {
        co_await t->pause();
        co_return;
    }
    co_await dlna_soap::call(*s.device, QStringLiteral("Pause"), dlna_soap::pauseAction());
}

QCoro::Task<> DlnaService::seek(qint64 ms)
{
    auto& s = dlna();
    if (!s.device)
        co_return;
    if (auto* t = s.standIn.get()) {
        co_await t->seek(ms);
        co_return;
    }
    const DlnaDevice renderer = *s.device;
    // Whole seconds on purpose: the renderers seek to a second mark.
    const double seconds = double(std::max<qint64>(0, ms) / 1000); // NOLINT(bugprone-integer-division)
    // A shifted stream has a time line of its own that starts at the shift, so the renderer's Seek
    // would land elsewhere in the item. A .ts is therefore cast again at the new position.
    if (s.tsShifted || CastRelay::extensionOf(s.lastUrl.value_or(QString())) == QLatin1String("ts")) {
        if (!s.lastUrl || !s.lastTitle)
            co_return;
        AppLog::d(log_tag::kDlna, QStringLiteral("TS seek via re-cast to %1s").arg(qint64(seconds)));
        try {
            co_await realCast(renderer, *s.lastTitle, *s.lastUrl, seconds, s.lastDurationSec);
        } catch (const DlnaBusy&) {
            // The cast being set up wins; the user seeks again once it plays.
        }
        co_return;
    }
    co_await dlna_soap::call(renderer, QStringLiteral("Seek"), dlna_soap::seekAction(seconds));
}

QCoro::Task<> DlnaService::stop()
{
    // Everything up to the check for a renderer happens before the first suspension. A set-up,
    // tick or resume seek that wakes up later thus finds the new generation and gives way.
    auto& s = dlna();
    stopWatchdog();
    const std::optional<DlnaDevice> inUse = std::exchange(s.device, std::nullopt);
    ++s.generation;
    CastRelay::expireRoutes();
    // The generation has been raised even when nothing was in use, which is how a first cast still
    // being set up learns of the stop.
    if (!inUse)
        co_return;
    CastActivity::notify();
    if (auto* t = s.standIn.get()) {
        try {
            co_await t->stop();
        } catch (...) {
        }
        co_return;
    }
    co_await stopIgnoringFailure(*inUse);
}

void DlnaService::setTransport(std::unique_ptr<DlnaTransport> transport)
{
    // Reset first, so that a renderer taken under the old transport is not driven through the new
    // one.
    resetForTests();
    dlna().standIn = std::move(transport);
}

void DlnaService::resetForTests()
{
    auto& s = dlna();
    stopWatchdog();
    auto standIn = std::move(s.standIn);
    const quint64 generation = s.generation;
    s = DlnaState{};
    s.standIn = std::move(standIn);
    s.generation = generation + 1; // a resume seek of before the reset ends
    CastRelay::expireRoutes();
}
