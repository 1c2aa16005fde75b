#include "remote_message.h"

QString RemoteMessage::encode() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["t"] = type.toStdString();
    if (data.is_object()) {
        for (const auto& [key, value] : data.items()) {
            if (key != "t")
                out[key] = value;
        }
    }
    return QString::fromStdString(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::optional<RemoteMessage> RemoteMessage::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto t = json.find("t");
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
    const QByteArray utf8 = text.toUtf8();
    const auto json = nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr,
                                                    /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJson(json);
}

QString RemoteMessage::textPayload() const
{
    if (!data.is_object())
        return QString();
    const auto it = data.find("text");
    if (it == data.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}
