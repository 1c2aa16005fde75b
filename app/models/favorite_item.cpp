/*
 * Converts a favourite to and from JSON. Fields are read straight through, and a wrong type
 * surfaces only in the final result.
 */
#include "favorite_item.h"

ReadResult<FavoriteItem> FavoriteItem::fromJson(const JsonFields::Json& j)
{
    JsonFields f(j, "FavoriteItem");
    FavoriteItem item;
    item.id = f.integer("id");
    item.name = f.text("name");
    // A missing member reads as ""; null is the written form of "absent".
    item.icon = !j.contains("icon") ? std::optional(QString())
                : f.has("icon")     ? std::optional(f.text("icon"))
                                    : std::nullopt;
    item.type = f.text("type");
    item.url = f.text("url");
    item.categoryId = f.text("categoryId");
    return f.result(std::move(item));
}

JsonFields::Json FavoriteItem::toJson() const
{
    JsonFields::Json j = JsonFields::Json::object();
    j["id"] = id;
    j["name"] = JsonFields::str(name);
    // A default-constructed Json is null, so an absent icon reads back as absent, while an empty
    // one is written as "" and stays empty.
    j["icon"] = icon ? JsonFields::str(*icon) : JsonFields::Json();
    j["type"] = JsonFields::str(type);
    j["url"] = JsonFields::str(url);
    j["categoryId"] = JsonFields::str(categoryId);
    return j;
}
