// One message between a paired phone and the big screen: its type ("t") and its data.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

struct RemoteMessage {
    QString type;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
};
