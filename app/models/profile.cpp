/*
 * Reads and writes a viewer profile and lists the avatars to pick from. Missing or null fields
 * take the defaults of the struct, and a wrong type fails the whole read.
 */
#include "profile.h"

#include "json_fields.h"

using Json = nlohmann::ordered_json;

ReadResult<Profile> Profile::fromJson(const Json& json)
{
    JsonFields f(json, "Profile");
    // A default-constructed profile supplies the fallbacks, so the member initialisers stay the
    // one place where defaults are set.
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
    return Json{{"id", id.toStdString()},
                {"name", name.toStdString()},
                {"avatar", avatar.toStdString()},
                {"isKid", isKid}};
}

QStringList Profile::avatars()
{
    // The first entry must stay the same emoji as the default of the avatar member.
    return {QStringLiteral("\U0001F464"), QStringLiteral("\U0001F466"), QStringLiteral("\U0001F467"),
            QStringLiteral("\U0001F468"), QStringLiteral("\U0001F469"), QStringLiteral("\U0001F9D1"),
            QStringLiteral("\U0001F474"), QStringLiteral("\U0001F475"), QStringLiteral("\U0001F431"),
            QStringLiteral("\U0001F436"), QStringLiteral("\U0001F98A"), QStringLiteral("\U0001F43B"),
            QStringLiteral("\U0001F3AE"), QStringLiteral("\U0001F3AC"), QStringLiteral("\U0001F31F")};
}
