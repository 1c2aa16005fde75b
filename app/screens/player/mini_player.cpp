/*
 * Keeps the floating card in step with an engine it does not own, and works out where the card
 * sits and how much room the page must leave for it. Setting an engine copies its present state
 * and then follows its signals; pause and seek requests go to the engine, and the shown state
 * changes when it reports back. The wake lock is held only while an engine is attached and
 * playing. Moving the card updates its place at once, while the page insets follow from place() or
 * endDrag().
 */
#include "mini_player.h"

#include "base/clock.h"
#include "base/detached.h"
#include "platform/wake_lock.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "services/ui/pip_service.h"
#include "services/ui/ui_host.h"

#include <algorithm>

MiniPlayerState::MiniPlayerState(QObject* parent) : QObject(parent), wakeLock_(new WakeLock(this))
{
    // The controls start out shown, so the first hide has to be scheduled here rather than by a
    // tap.
    hideAfter(kFirstHideMs);
}

QObject* MiniPlayerState::engineObject() const { return engine_; }

void MiniPlayerState::setEngineObject(QObject* engine)
{
    // Null, or an object that is not an MpvEngine, gives null here and so detaches the current
    // engine.
    auto* e = qobject_cast<MpvEngine*>(engine);
    if (e == engine_)
        return;
    // Without this the previous engine would go on changing the position, subtitle and wake lock
    // of the new one.
    for (const auto& c : std::as_const(subs_))
        disconnect(c);
    subs_.clear();
    engine_ = e;
    if (engine_) {
        // The signals tell only of later changes, so the values that already hold are read here.
        playing_ = !engine_->paused();
        positionMs_ = engine_->positionMs();
        durationMs_ = engine_->durationMs();
        subscribe();
    }
    wakeLock_->setHeld(engine_ && playing_);
    setSubtitleText(engine_ ? engine_->lastValues().value(QString::fromUtf8(mpv_names::kSubText)).toString()
                            : QString());
    Q_EMIT engineChanged();
    Q_EMIT playbackChanged();
}

bool MiniPlayerState::holdsWakeLock() const { return wakeLock_->held(); }

void MiniPlayerState::setPlaying(bool playing)
{
    playing_ = playing;
    wakeLock_->setHeld(engine_ && playing_);
    Q_EMIT playbackChanged();
}

void MiniPlayerState::setSubtitleText(const QString& text)
{
    if (text == subtitleText_)
        return;
    subtitleText_ = text;
    Q_EMIT subtitleTextChanged();
}

void MiniPlayerState::subscribe()
{
    subs_ << connect(engine_, &MpvEngine::playingChanged, this, &MiniPlayerState::setPlaying);
    subs_ << connect(engine_, &MpvEngine::subTextChanged, this, &MiniPlayerState::setSubtitleText);
    // An engine that goes plays no more.
    subs_ << connect(engine_, &QObject::destroyed, this, [this] { wakeLock_->setHeld(false); });
    subs_ << connect(engine_, &MpvEngine::positionChanged, this, [this](qint64 ms) {
        positionMs_ = ms;
        Q_EMIT playbackChanged();
    });
    subs_ << connect(engine_, &MpvEngine::durationChanged, this, [this](qint64 ms) {
        durationMs_ = ms;
        Q_EMIT playbackChanged();
    });
}

double MiniPlayerState::progress() const
{
    // An unknown length of 0 gives an empty bar instead of a division by zero.
    if (durationMs_ < 1)
        return 0;
    return std::clamp(double(positionMs_) / double(durationMs_), 0.0, 1.0);
}

double MiniPlayerState::clampInto(double value, double extent, double size)
{
    // The lower bound is applied last and wins: a 200 wide window with the 280 wide card gives a
    // limit of -80, hence 0.
    return std::max(0.0, std::min(value, extent - size));
}

void MiniPlayerState::place(double windowWidth, double windowHeight)
{
    if (!placed_) {
        // In a 1280 x 720 window the card starts at left 988 and top 450.
        left_ = windowWidth - kWidth - 12;
        top_ = windowHeight - kHeight - 100;
        placed_ = true;
    }
    left_ = clampInto(left_, windowWidth, kWidth);
    top_ = clampInto(top_, windowHeight, kHeight);
    windowHeight_ = windowHeight;
    Q_EMIT placeChanged();
    publishInsets();
}

void MiniPlayerState::drag(double dx, double dy, double windowWidth, double windowHeight)
{
    left_ = clampInto(left_ + dx, windowWidth, kWidth);
    top_ = clampInto(top_ + dy, windowHeight, kHeight);
    windowHeight_ = windowHeight;
    Q_EMIT placeChanged();
}

void MiniPlayerState::endDrag() { publishInsets(); }

void MiniPlayerState::publishInsets()
{
    // The card's middle decides the edge. In a 720 high window, top 450 puts it at 535, past 360,
    // so the bottom inset is 270 and the top one 0; top 100 puts it at 185, so the top inset is
    // 270.
    const bool upperHalf = top_ + kHeight / 2 < windowHeight_ / 2;
    insetTop_ = upperHalf ? top_ + kHeight : 0;
    insetBottom_ = upperHalf ? 0 : std::max(0.0, windowHeight_ - top_);
    Q_EMIT insetsChanged();
    UiHost::setPageInsets(insetTop_, insetBottom_);
}

void MiniPlayerState::setControlsShown(bool shown)
{
    if (shown == controlsShown_)
        return;
    controlsShown_ = shown;
    Q_EMIT controlsShownChanged();
}

void MiniPlayerState::hideAfter(int ms)
{
    // Timers are not cancelled; a newer call makes older ones stale. If a tap hides the controls
    // at 1 s and another shows them at 2 s, the first timer does nothing at 3 s and they hide at 6
    // s.
    const quint64 generation = ++hideGeneration_;
    Clock::callAfter(std::chrono::milliseconds(ms), this, [this, generation] {
        if (generation == hideGeneration_)
            setControlsShown(false);
    });
}

void MiniPlayerState::tap()
{
    setControlsShown(!controlsShown_);
    if (controlsShown_)
        hideAfter(kTapHideMs);
}

void MiniPlayerState::togglePause()
{
    if (engine_)
        async::detached(engine_->setProperty(QString::fromUtf8(mpv_names::kPause),
                                             playing_ ? QStringLiteral("yes") : QStringLiteral("no")));
}

void MiniPlayerState::seekBy(qint64 deltaMs)
{
    if (engine_)
        async::detached(engine_->seek(positionMs_ + deltaMs));
}

void MiniPlayerState::close() { PipService::close(); }

void MiniPlayerState::expand() { PipService::expand(); }

QString MiniPlayerState::fmt(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 hours = total / 3600;
    const QString mmss = QStringLiteral("%1:%2")
                             .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours < 1 ? mmss : QStringLiteral("%1:%2").arg(hours).arg(mmss);
}
