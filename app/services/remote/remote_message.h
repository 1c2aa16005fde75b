// One message between a paired phone and the big screen: its type ("t") and its data.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct RemoteMessage {
    QString type;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();

    // {"t": type, then the data's entries in their order}.
    QString encode() const;
    // None unless the text is a JSON object with a non-empty text "t"; never throws.
    static std::optional<RemoteMessage> decode(const QString& text);
    static std::optional<RemoteMessage> fromJson(const nlohmann::ordered_json& json);
    // "text" of the data as text ("5" for 5); empty when there is none.
    QString textPayload() const;
};
