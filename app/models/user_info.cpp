#include "user_info.h"

#include "provider_fields.h"

using Json = nlohmann::ordered_json;

ReadResult<UserInfo> UserInfo::fromJson(const Json& json)
{
    ProviderFields top(json, "UserInfo");
    const Json* nested = top.object("user_info");
    if (!top.ok())
        return ReadResult<UserInfo>::failure(top.error());
    ProviderFields f(nested ? *nested : json, "UserInfo");
    UserInfo u;
    u.status = f.text("status");
    // Moments past the representable range count as no expiry, like the panels' own "0".
    if (const auto secs = f.wholeNumber("exp_date"); secs && *secs >= 1)
        u.expDate = JsonFields::fromEpochSeconds(*secs);
    u.maxConnections = f.wholeNumber("max_connections").value_or(1);
    u.activeConnections = f.wholeNumber("active_cons").value_or(0);
    // Checked though not kept: a panel that sends these wrongly sends nothing we can trust.
    f.text("username");
    if (f.has("allowed_output_formats"))
        f.textList("allowed_output_formats");
    return f.result(std::move(u));
}

Json UserInfo::toJson() const
{
    return Json{
        {"user_info", Json{{"status", status.toStdString()},
                           {"exp_date", expDate ? Json(std::to_string(expDate->toSecsSinceEpoch())) : Json(nullptr)},
                           {"max_connections", std::to_string(maxConnections)},
                           {"active_cons", std::to_string(activeConnections)}}}};
}
