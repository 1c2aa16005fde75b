#include "profile.h"

#include "json_fields.h"

using Json = nlohmann::ordered_json;

ReadResult<Profile> Profile::fromJson(const Json& json)
{
    JsonFields f(json, "Profile");
    const Profile fallback;
    Profile p;
    p.id = f.text("id", fallback.id);
    p.name = f.text("name", fallback.name);
    p.avatar = f.text("avatar", fallback.avatar);
    p.isKid = f.boolean("isKid", fallback.isKid);
    return f.result(std::move(p));
}

Json Profile::toJson() const
{
    return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"avatar", avatar.toStdString()},
                {"isKid", isKid}};
}
