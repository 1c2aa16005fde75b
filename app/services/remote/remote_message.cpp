/*
 * Turns a message into JSON text and back. The type travels under the key "t" beside the data's
 * own entries, so both directions keep "t" out of the data. Unfit input to decoding comes back as
 * none.
 */
#include "remote_message.h"

#include "remote_protocol.h"

QString RemoteMessage::encode() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["t"] = type.toStdString();
    if (data.is_object()) {
        for (const auto& [key, value] : data.items()) {
            // A "t" inside the data would otherwise overwrite the type set above.
            if (key != "t")
                out[key] = value;
        }
    }
    return remote_protocol::dump(out);
}

std::optional<RemoteMessage> RemoteMessage::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto t = json.find("t");
    // The order matters: get_ref throws on a value that is not a string.
    if (t == json.end() || !t->is_string() || t->get_ref<const std::string&>().empty())
        return std::nullopt;
    RemoteMessage m;
    m.type = QString::fromStdString(t->get<std::string>());
    for (const auto& [key, value] : json.items()) {
        if (key != "t")
            m.data[key] = value;
    }
    return m;
}

std::optional<RemoteMessage> RemoteMessage::decode(const QString& text)
{
    const auto json = remote_protocol::parseObject(text);
    return json ? fromJson(*json) : std::nullopt;
}

QString RemoteMessage::textPayload() const { return remote_protocol::textOf(data, "text").value_or(QString()); }
