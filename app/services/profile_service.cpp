/*
 * Works with one fixed profile id, so the suffix "x" gives the key "default_x", and init has
 * nothing to load.
 */
#include "profile_service.h"

#include "async/clock.h"

QCoro::Task<void> ProfileService::init() { co_return; }
QString ProfileService::activeProfileId() { return QStringLiteral("default"); }
QString ProfileService::generateId() { return QStringLiteral("profile_") + QString::number(Clock::nowMs()); }
QString ProfileService::key(const QString& suffix) { return activeProfileId() + QLatin1Char('_') + suffix; }
