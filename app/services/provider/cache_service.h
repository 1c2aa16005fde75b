// The on-disk cache of raw provider JSON lists in "iptv_cache", each fresh for one day.
#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Never fails: unreadable, stale or corrupt entries are misses and write errors are dropped.
// File work and JSON coding run on a worker thread; the tasks complete on the caller's thread.
class CacheService {
public:
    static QCoro::Task<std::optional<nlohmann::ordered_json>> get(QString key);
    static QCoro::Task<> set(QString key, nlohmann::ordered_json value);
    static QCoro::Task<> clear();

    static constexpr qint64 kLifetimeMs = 24LL * 60 * 60 * 1000;
};
