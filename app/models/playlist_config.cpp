/*
 * Reads and writes a stored playlist and makes changed copies of one. The account inside it is
 * read by XtreamConfig's own reader, and its error is wrapped in the playlist's. Other field
 * errors collect in the JsonFields reader until the end.
 */
#include "playlist_config.h"

#include "json_fields.h"

using Json = nlohmann::ordered_json;

ReadResult<PlaylistConfig> PlaylistConfig::fromJson(const Json& json)
{
    JsonFields f(json, "PlaylistConfig");
    PlaylistConfig p;
    p.id = f.text("id");
    p.name = f.text("name");
    // An absent or null config is no error and leaves the default-constructed account in place.
    if (const Json* v = f.find("config"); v && !v->is_object()) {
        f.fail("config", QStringLiteral("must be an object, not %1").arg(JsonFields::typeName(*v)));
    } else if (v) {
        auto config = XtreamConfig::fromJson(*v);
        // Returns at once, so this error is reported even when an earlier field had already
        // failed.
        if (!config)
            return ReadResult<PlaylistConfig>::failure(QStringLiteral("PlaylistConfig: \"config\" is unreadable: ") +
                                                       config.error());
        p.config = std::move(config).value();
    }
    // A missing time reads as 0, which is the epoch and a valid date.
    const qint64 addedMs = f.integer("addedAt");
    p.addedAt = QDateTime::fromMSecsSinceEpoch(addedMs, Qt::LocalTime);
    if (!p.addedAt.isValid())
        f.fail("addedAt", QStringLiteral("is outside the representable dates"));
    p.isActive = f.boolean("isActive", false);
    p.enabled = f.boolean("enabled", true);
    return f.result(std::move(p));
}

Json PlaylistConfig::toJson() const
{
    return Json{{"id", id.toStdString()},    {"name", name.toStdString()},
                {"config", config.toJson()}, {"addedAt", addedAt.toMSecsSinceEpoch()},
                {"isActive", isActive},      {"enabled", enabled}};
}

// An argument left as nullopt keeps the current value, while an empty name or false is a real
// value and replaces it.
PlaylistConfig PlaylistConfig::copyWith(std::optional<QString> newName, std::optional<XtreamConfig> newConfig,
                                        std::optional<bool> newIsActive, std::optional<bool> newEnabled) const
{
    PlaylistConfig p = *this;
    if (newName)
        p.name = std::move(*newName);
    if (newConfig)
        p.config = std::move(*newConfig);
    if (newIsActive)
        p.isActive = *newIsActive;
    if (newEnabled)
        p.enabled = *newEnabled;
    return p;
}
