// Typed reads of stored JSON records: a missing member or null takes the default, a wrong type throws.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace json_fields {

using json = nlohmann::ordered_json;

inline const json* member(const json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] inline void wrongType(const char* key, const char* want)
{
    throw std::runtime_error(std::string("stored record: \"") + key + "\" is not " + want);
}

inline std::optional<QString> optText(const json& obj, const char* key)
{
    const json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "text");
    return QString::fromStdString(v->get<std::string>());
}

inline QString text(const json& obj, const char* key, const QString& fallback = {})
{
    return optText(obj, key).value_or(fallback);
}

inline std::optional<qint64> optInteger(const json& obj, const char* key)
{
    const json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        wrongType(key, "an integer");
    return v->get<qint64>();
}

inline std::optional<bool> optBool(const json& obj, const char* key)
{
    const json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(key, "a bool");
    return v->get<bool>();
}

inline json object(const std::string& text)
{
    json j = json::parse(text); // throws on bad JSON
    if (!j.is_object())
        throw std::runtime_error("stored record is not a JSON object");
    return j;
}

inline json textOrNull(const std::optional<QString>& value)
{
    return value ? json(value->toStdString()) : json(nullptr);
}

} // namespace json_fields
