// The on-disk cache of raw provider JSON lists in "iptv_cache", each fresh for one day.
#pragma once

#include <QByteArray>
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
    // The same entries as the provider's own bytes: a list of 150,000 movies is stored as it came
    // and read back without a JSON tree. The caller checks what the bytes hold.
    static QCoro::Task<std::optional<QByteArray>> getBytes(QString key);
    static QCoro::Task<> setBytes(QString key, QByteArray utf8);
    static QCoro::Task<> clear();

    static constexpr qint64 kLifetimeMs = 24LL * 60 * 60 * 1000;
};
