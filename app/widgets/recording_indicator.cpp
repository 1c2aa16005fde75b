/*
 * Keeps a snapshot of the download counts and the last waiting message, and tells QML when the
 * pill may look different. Timer ticks and progress events both end in refresh, which reads the
 * counts afresh. start and stop bracket the time on screen.
 */
#include "recording_indicator.h"

#include "services/downloads/download_service.h"

RecordingIndicatorState::RecordingIndicatorState(QObject* parent) : QObject(parent)
{
    timer_.setInterval(std::chrono::seconds(5));
    connect(&timer_, &ClockTimer::timeout, this, &RecordingIndicatorState::refresh);
}

RecordingIndicatorState::~RecordingIndicatorState() { stop(); }

QString RecordingIndicatorState::label() const
{
    const int waiting = active_ - transferring_;
    if (active_ <= 0)
        return {};
    if (active_ == 1)
        return waiting < 1 ? QStringLiteral("Recording") : QStringLiteral("Waiting");
    // With 3 active and 1 transferring the result is "3 recordings · 2 waiting".
    const QString count = QString::number(active_) + QStringLiteral(" recordings");
    return waiting < 1 ? count : count + QStringLiteral(" · ") + QString::number(waiting) + QStringLiteral(" waiting");
}

QString RecordingIndicatorState::tooltip() const
{
    return waiting_.isEmpty() ? QStringLiteral("Tap to manage recordings") : waiting_;
}

void RecordingIndicatorState::start()
{
    refresh();
    // A second start must not connect again, or each event would be handled twice.
    if (!subscription_)
        subscription_ = connect(DownloadService::progressStream(), &DownloadProgressStream::published, this,
                                &RecordingIndicatorState::onProgress);
    timer_.start();
}

void RecordingIndicatorState::stop()
{
    disconnect(subscription_);
    // Cleared so that the next start connects again.
    subscription_ = {};
    timer_.stop();
}

void RecordingIndicatorState::refresh()
{
    const int active = DownloadService::activeCount();
    const int transferring = DownloadService::transferringCount();
    if (active != active_ || transferring != transferring_) {
        active_ = active;
        transferring_ = transferring;
        if (active_ == 0)
            waiting_.clear();
        Q_EMIT changed();
    } else if (active_ > 0) {
        // The counts are unchanged, but onProgress may have changed the tooltip.
        Q_EMIT changed();
    }
}

void RecordingIndicatorState::onProgress(const DownloadProgress& event)
{
    if (event.message)
        waiting_ = *event.message;
    // An ended job drops the message, even one that came with the same event.
    if (event.done || event.failed)
        waiting_.clear();
    refresh();
}
