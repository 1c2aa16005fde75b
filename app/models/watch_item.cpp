#include "watch_item.h"

#include "async/clock.h"
#include "models/json_fields.h"

using namespace json_fields;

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
    const qint64 left = durationMs - positionMs;
    const qint64 minutes = left / 60000;
    const qint64 hours = left / 3600000;
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral("m left");
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes - 60 * hours) +
           QStringLiteral("m left");
}

WatchItem WatchItem::fromJson(const std::string& text)
{
    const json j = object(text);
    WatchItem w;
    w.title = json_fields::text(j, "title");
    w.url = json_fields::text(j, "url");
    // A member missing altogether reads as ""; null is the written form of "absent".
    w.type = j.contains("type") ? optText(j, "type") : QString();
    w.icon = j.contains("icon") ? optText(j, "icon") : QString();
    w.positionMs = optInteger(j, "positionMs").value_or(0);
    w.durationMs = optInteger(j, "durationMs").value_or(0);
    w.seriesId = optInteger(j, "seriesId").value_or(0);
    const auto done = optBool(j, "completed");
    w.completed = done ? *done : (w.durationMs > 0 && double(w.positionMs) / double(w.durationMs) >= 0.92);
    const auto at = optText(j, "watchedAt");
    QDateTime parsed;
    if (at)
        parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
    w.watchedAt = parsed.isValid() ? parsed.toLocalTime() : Clock::now();
    return w;
}

std::string WatchItem::toJson() const
{
    json j = json::object();
    j["title"] = title.toStdString();
    j["url"] = url.toStdString();
    j["type"] = textOrNull(type);
    j["icon"] = textOrNull(icon);
    j["positionMs"] = positionMs;
    j["durationMs"] = durationMs;
    j["seriesId"] = seriesId;
    j["completed"] = completed;
    j["watchedAt"] = watchedAt.toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    return j.dump();
}
