// Fast reading of large provider lists: JSON text to the raw list, and the raw list to records.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

// Both steps are plain functions so they can run on a worker thread.
class XtreamListParser {
public:
    struct Parsed {
        nlohmann::ordered_json list = nlohmann::ordered_json::array(); // always an array
        QString error; // non-empty when the text is not JSON
        QString notList; // the JSON type sent instead of a list ("object"); empty for a list
    };

    // A JSON array as is; any other JSON value gives an empty array; text that is not JSON an error.
    static Parsed parseList(const QByteArray& utf8);
    // The same with the reference decoder; benchmarks compare the two.
    static Parsed parseListReference(const QByteArray& utf8);

    // Every element the reader accepts, in order. Malformed ones are skipped, and counted on
    // standard output in one line.
    template <class T, class Reader>
    static QList<T> readRecords(const nlohmann::ordered_json& list, Reader reader)
    {
        noteWork();
        QList<T> out;
        out.reserve(qsizetype(list.size()));
        qsizetype skipped = 0;
        for (const auto& item : list) {
            if (!item.is_object()) {
                ++skipped;
                continue;
            }
            auto r = reader(item);
            if (r)
                out.append(std::move(r).value());
            else
                ++skipped;
        }
        if (skipped)
            reportSkipped(skipped, qsizetype(list.size()));
        return out;
    }

    static void reportSkipped(qsizetype skipped, qsizetype total);

    // Tests learn which thread parses: the watcher runs on the parsing thread at every parse and
    // every record read. Set it while nothing parses.
    using Watcher = void (*)();
    static void setWatcher(Watcher watcher);
    static void noteWork();
};
