// Fast reading of large provider lists: JSON text to the raw list, and the raw list to records.
#pragma once

#include "models/catalogue_records.h"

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

    // A provider list of channels, movies, series or categories read straight into records.
    template <class T>
    struct Records {
        QList<T> records; // what the reader accepted, in order
        qsizetype total = 0; // elements of the list
        qsizetype skipped = 0;
        QString firstSkip; // the reader's text for the first element skipped
        QString error; // non-empty when the text is not JSON; no records then
        QString notList; // the JSON type sent instead of a list ("object"); empty for a list
    };
    // The same rules and texts as parseList followed by readRecords with T::fromJson, without a
    // JSON tree in between. Skipped elements are counted on standard output as there.
    template <class T>
    static Records<T> readList(QByteArray utf8);
    // Grows the array's spare room to what the reader needs past the end, so that it reads the
    // bytes in place; do it before the array is shared, or it is copied.
    static void pad(QByteArray& utf8);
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

    // The texts of answers that cannot be read, as the catalogue service raises them.
    static QString invalidJsonText(const QString& decoderError);
    static QString notListText(const QString& typeSent);

    // Tests learn which thread parses: the watcher runs on the parsing thread at every parse and
    // every record read. Set it while nothing parses.
    using Watcher = void (*)();
    static void setWatcher(Watcher watcher);
    static void noteWork();
};
