// A list of records kept under one preference key as JSON texts, read and written whole.
#pragma once

#include "base/limits.h"
#include "base/preferences.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace preference_list {

// Throws when the stored value cannot be read, so a caller never saves an empty list over it.
template <typename T>
QList<T> read(const QString& key)
{
    const auto texts = Preferences::getStringList(key);
    if (!texts) {
        if (Preferences::contains(key))
            throw std::runtime_error("\"" + key.toStdString() + "\" does not hold a list");
        return {};
    }
    QList<T> items;
    items.reserve(texts->size());
    for (const QString& text : *texts) {
        const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (json.is_discarded())
            throw std::runtime_error("\"" + key.toStdString() + "\" holds an entry that is not JSON");
        auto read = T::fromJson(json);
        if (!read)
            throw std::runtime_error("\"" + key.toStdString() + "\": " + read.error().toStdString());
        items.append(std::move(read).value());
    }
    return items;
}

template <typename T>
void write(const QString& key, const QList<T>& items)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const T& item : items) {
        const nlohmann::ordered_json json = item.toJson();
        if (const auto overlong = limits::overlongText(json))
            throw std::runtime_error("\"" + key.toStdString() + "\": an entry holds " + overlong->toStdString());
        texts.append(QString::fromStdString(json.dump()));
    }
    if (!Preferences::setStringList(key, texts))
        throw std::runtime_error(Preferences::lastError().toStdString());
}

} // namespace preference_list
