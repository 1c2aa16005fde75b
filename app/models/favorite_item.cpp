#include "favorite_item.h"

#include "models/json_fields.h"

using namespace json_fields;

FavoriteItem FavoriteItem::fromJson(const std::string& text)
{
    const json j = object(text);
    FavoriteItem f;
    f.id = optInteger(j, "id").value_or(0);
    f.name = json_fields::text(j, "name");
    f.icon = j.contains("icon") ? optText(j, "icon") : QString();
    f.type = json_fields::text(j, "type");
    f.url = json_fields::text(j, "url");
    f.categoryId = json_fields::text(j, "categoryId");
    return f;
}

std::string FavoriteItem::toJson() const
{
    json j = json::object();
    j["id"] = id;
    j["name"] = name.toStdString();
    j["icon"] = textOrNull(icon);
    j["type"] = type.toStdString();
    j["url"] = url.toStdString();
    j["categoryId"] = categoryId.toStdString();
    return j.dump();
}
