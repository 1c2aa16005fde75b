// The providers' short guide as the programme guide shows it: what a channel's guide answered is
// kept in the catalogue database and asked for again only once it is older than the update
// interval the user chose, or once nothing in it is still to come.
#pragma once

#include "models/epg_program.h"
#include "services/db/db_service.h"
#include "services/provider/xtream_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

class GuideCache {
public:
    // The channel's programmes in start order. Never fails: without the database the provider's
    // answer is shown as it is; an empty answer (the provider has none, or could not be reached)
    // is not kept, and what was kept before is shown instead.
    // `wanted` is asked before the provider is: once it answers false (the tab is gone), what
    // was kept is answered without asking.
    static QCoro::Task<QList<EpgProgram>> programmes(std::shared_ptr<XtreamService> service, qint64 streamId, int limit,
                                                     std::function<bool()> wanted = {});

    // "setting_epg_update_interval" (hours, 12 when absent) and "setting_epg_past_days" (days, 3
    // when absent), from 0 to a century.
    static qint64 updateIntervalHours();
    static qint64 pastDays();

    // What is kept serves while it is younger than the interval and still reaches past `now`.
    static bool isFresh(const DbService::KeptGuide& kept, const QDateTime& now, qint64 intervalHours);
    // A new answer, with the kept programmes that had ended before it begins (what has aired),
    // leaving out every programme that ended before `keepFrom`.
    static QList<EpgProgram> merged(const QList<EpgProgram>& kept, const QList<EpgProgram>& fetched,
                                    const QDateTime& keepFrom);
};
