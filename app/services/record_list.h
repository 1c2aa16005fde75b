// A list of records kept under one preference key as JSON texts, read and written whole.
#pragma once

#include "services/preferences.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace record_list {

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
        try {
            items.append(T::fromJson(text.toStdString()));
        } catch (const std::exception& e) {
            throw std::runtime_error("\"" + key.toStdString() + "\" holds an unreadable entry: " + e.what());
        }
    }
    return items;
}

template <typename T>
void write(const QString& key, const QList<T>& items)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const T& item : items)
        texts.append(QString::fromStdString(item.toJson()));
    if (!Preferences::setStringList(key, texts))
        throw std::runtime_error(Preferences::lastError().toStdString());
}

} // namespace record_list
