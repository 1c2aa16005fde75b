/*
 * Answers a channel's guide from the database while it is fresh, and otherwise asks the provider
 * and stores the merged result. Stale programmes stay at hand as the fallback for an empty answer
 * and as the source of what has already aired. Database errors are logged and passed over, so they
 * cost only the stored copy.
 */
#include "guide_cache.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/db/db_worker.h"

#include <algorithm>
#include <exception>

namespace {

void logFailure(const char* what, const std::exception& e)
{
    AppLog::d(log_tag::kEpg, QLatin1String(what) + QString::fromUtf8(e.what()));
}

// Tests the end, not the start, so a programme running across the cut-off stays.
QList<EpgProgram> endingFrom(const QList<EpgProgram>& programmes, const QDateTime& keepFrom)
{
    QList<EpgProgram> out;
    for (const EpgProgram& p : programmes)
        if (p.end >= keepFrom)
            out << p;
    return out;
}

} // namespace

// A backup may bring any number; beyond a century both mean "always".
qint64 GuideCache::updateIntervalHours()
{
    // With 0 hours no age passes isFresh, so the provider is asked on each call unless `wanted`
    // declines.
    return std::clamp<qint64>(Preferences::getInt(pref::kEpgUpdateInterval).value_or(pref::kEpgUpdateIntervalDefault),
                              0, 100 * 366 * 24);
}

qint64 GuideCache::pastDays()
{
    return std::clamp<qint64>(Preferences::getInt(pref::kEpgPastDays).value_or(pref::kEpgPastDaysDefault), 0,
                              100 * 366);
}

bool GuideCache::isFresh(const DbService::KeptGuide& kept, const QDateTime& now, qint64 intervalHours)
{
    const qint64 age = now.toMSecsSinceEpoch() - kept.fetchedMs;
    if (age < 0 || age >= intervalHours * 3'600'000)
        return false; // a clock set back makes the age unknown
    // A young guide whose programmes have all ended is still stale.
    return std::any_of(kept.programmes.begin(), kept.programmes.end(),
                       [&](const EpgProgram& p) { return p.end > now; });
}

QList<EpgProgram> GuideCache::merged(const QList<EpgProgram>& kept, const QList<EpgProgram>& fetched,
                                     const QDateTime& keepFrom)
{
    if (fetched.isEmpty())
        return endingFrom(kept, keepFrom);
    // The earliest start is searched for, so the fetched list need not arrive sorted.
    const auto first = std::min_element(fetched.begin(), fetched.end(),
                                        [](const EpgProgram& a, const EpgProgram& b) { return a.start < b.start; });
    QList<EpgProgram> out;
    // If the new answer begins at 14:00, a kept 13:00-14:00 programme stays, but 13:30-14:30 is
    // dropped because it would overlap the new list.
    for (const EpgProgram& p : kept)
        if (p.end <= first->start && p.end >= keepFrom)
            out << p;
    out << endingFrom(fetched, keepFrom);
    std::stable_sort(out.begin(), out.end(),
                     [](const EpgProgram& a, const EpgProgram& b) { return a.start < b.start; });
    return out;
}

QCoro::Task<QList<EpgProgram>> GuideCache::programmes(std::shared_ptr<XtreamService> service, qint64 streamId,
                                                      int limit, std::function<bool()> wanted)
{
    // Taken before any wait: an answer that arrives after the catalogue changed is not kept.
    const quint64 generation = DbWorker::generation();
    const QDateTime keepFrom = Clock::now().addDays(-pastDays());
    DbService::KeptGuide kept;
    try {
        if (auto stored = co_await DbService::getKeptGuide(streamId)) {
            if (isFresh(*stored, Clock::now(), updateIntervalHours()))
                co_return endingFrom(stored->programmes, keepFrom);
            // Too old to serve alone, but needed below for the merge; after a failed read it stays
            // empty.
            kept = std::move(*stored);
        }
    } catch (const std::exception& e) {
        logFailure("kept guide not read: ", e);
    }
    if (wanted && !wanted())
        co_return endingFrom(kept.programmes, keepFrom);
    const QList<EpgProgram> fetched = co_await service->getShortEpg(streamId, limit);
    DbService::KeptGuide next{Clock::nowMs(), merged(kept.programmes, fetched, keepFrom)};
    // Nothing is stored here, so the old fetch time stands and the next call asks the provider
    // again.
    if (fetched.isEmpty())
        co_return next.programmes;
    try {
        co_await DbService::keepGuide(streamId, next, generation);
    } catch (const std::exception& e) {
        logFailure("guide not kept: ", e);
    }
    co_return next.programmes;
}
