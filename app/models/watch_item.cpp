/*
 * Keeps a history entry as a value, words its remaining time and carries it to and from JSON.
 * fromJson reads the members through one JsonFields reader, whose result decides at the end;
 * toJson writes the same member names, so the two must change together.
 */
#include "watch_item.h"

#include "base/clock.h"

WatchItem WatchItem::copyWith(bool done) const
{
    WatchItem copy = *this;
    copy.completed = done;
    return copy;
}

QString WatchItem::timeLeft() const
{
    if (durationMs < 1)
        return {};
    // Both quotients drop the remainder: 5,430,000 ms left are 90 minutes and 1 hour, which gives
    // "1h 30m left".
    const qint64 left = durationMs - positionMs;
    const qint64 minutes = left / 60000;
    const qint64 hours = left / 3600000;
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral("m left");
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes - 60 * hours) +
           QStringLiteral("m left");
}

namespace {
// A missing member reads as ""; null is the written form of "absent".
std::optional<QString> optionalText(JsonFields& f, const JsonFields::Json& j, const char* key)
{
    if (!j.contains(key))
        return QString();
    return f.has(key) ? std::optional(f.text(key)) : std::nullopt;
}
JsonFields::Json textOrNull(const std::optional<QString>& v) { return v ? JsonFields::str(*v) : JsonFields::Json(); }
} // namespace

ReadResult<WatchItem> WatchItem::fromJson(const JsonFields::Json& j)
{
    JsonFields f(j, "WatchItem");
    WatchItem w;
    w.title = f.text("title");
    w.url = f.text("url");
    w.type = optionalText(f, j, "type");
    w.icon = optionalText(f, j, "icon");
    w.positionMs = f.integer("positionMs");
    w.durationMs = f.integer("durationMs");
    w.seriesId = f.integer("seriesId");
    // Fallback for an entry without its own flag: 5,700,000 of 6,000,000 ms is 0.95 and counts as
    // completed. The division needs doubles, since whole numbers would give 0 here.
    const bool nearEnd = w.durationMs > 0 && double(w.positionMs) / double(w.durationMs) >= 0.92;
    w.completed = f.boolean("completed", nearEnd);
    const QString at = f.text("watchedAt");
    const QDateTime parsed = QDateTime::fromString(at, Qt::ISODateWithMs);
    // A date that cannot be parsed becomes the current time instead of failing the entry.
    w.watchedAt = parsed.isValid() ? parsed.toLocalTime() : Clock::now();
    return f.result(std::move(w));
}

JsonFields::Json WatchItem::toJson() const
{
    JsonFields::Json j = JsonFields::Json::object();
    j["title"] = JsonFields::str(title);
    j["url"] = JsonFields::str(url);
    j["type"] = textOrNull(type);
    j["icon"] = textOrNull(icon);
    j["positionMs"] = positionMs;
    j["durationMs"] = durationMs;
    j["seriesId"] = seriesId;
    j["completed"] = completed;
    // Local time is written without an offset, and fromString reads such text as local time again.
    j["watchedAt"] = JsonFields::str(watchedAt.toLocalTime().toString(Qt::ISODateWithMs));
    return j;
}
