// Reading a provider list into records: skip the bad elements, or fail on the first one.
#pragma once

#include "read_result.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace record_list {

// One log line under `tag` saying how many of `total` were skipped and why the first one was.
void logSkipped(const QString& tag, qsizetype skipped, qsizetype total, const QString& firstError);

// Every element the reader accepts, in order; a value that is not a list gives an empty list.
template <class T, class Reader>
QList<T> readSkipping(const nlohmann::ordered_json& list, Reader reader, const QString& tag)
{
    QList<T> out;
    if (!list.is_array())
        return out;
    out.reserve(qsizetype(list.size()));
    qsizetype skipped = 0;
    QString firstError;
    for (const auto& item : list) {
        auto r = reader(item);
        if (r) {
            out.append(std::move(r).value());
            continue;
        }
        if (skipped++ == 0)
            firstError = r.error();
    }
    if (skipped)
        logSkipped(tag, skipped, qsizetype(list.size()), firstError);
    return out;
}

// All elements, or the error of the first bad one with its position.
template <class T, class Reader>
ReadResult<QList<T>> readStrict(const nlohmann::ordered_json& list, Reader reader)
{
    if (!list.is_array())
        return ReadResult<QList<T>>::failure(QStringLiteral("expected a list of records"));
    QList<T> out;
    out.reserve(qsizetype(list.size()));
    qsizetype index = 0;
    for (const auto& item : list) {
        auto r = reader(item);
        if (!r)
            return ReadResult<QList<T>>::failure(QStringLiteral("item %1: %2").arg(index).arg(r.error()));
        out.append(std::move(r).value());
        ++index;
    }
    return ReadResult<QList<T>>::success(std::move(out));
}

} // namespace record_list
