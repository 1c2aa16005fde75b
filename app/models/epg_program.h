// One programme of a channel's short guide, with its now, past and progress tests.
#pragma once

#include "read_result.h"

#include "base/clock.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>

struct EpgProgram {
    QString id;
    QString title;
    QString description;
    QDateTime start; // local time
    QDateTime end;

    bool operator==(const EpgProgram&) const = default;

    // One element of "epg_listings"; title and description arrive Base64-encoded.
    static ReadResult<EpgProgram> fromShortEpg(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const; // the listing form fromShortEpg reads

    bool isNow(const QDateTime& at = Clock::now()) const { return at > start && at < end; }
    bool isPast(const QDateTime& at = Clock::now()) const { return at > end; }
    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(start.msecsTo(end)); }
    // Elapsed whole seconds over the length in whole seconds (1 to 999999); 0 unless running.
    double progress(const QDateTime& at = Clock::now()) const;
    // "09:05 - 10:30"
    QString timeRange() const;

    // Base64 of UTF-8 text, decoded; the text as received when it is not exactly that.
    static QString decodeBase64(const QString& text);
};
