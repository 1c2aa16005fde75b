// Strict reading of one JSON object's fields: absent or null gives the default, a wrong type an error.
#pragma once

#include "read_result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Reads fields of one object for a record of kind `kind`. The first type error is kept (with the
// kind and the field in its text); later reads still answer their defaults so a reader can run
// straight through and ask `result()` at the end.
class JsonFields {
public:
    using Json = nlohmann::ordered_json;

    // `json` must outlive the reader. A value that is not an object fails at once.
    JsonFields(const Json& json, const char* kind);

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The value under `key`, or nullptr when absent or null.
    const Json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    QString text(const char* key, const QString& fallback = {});       // must be a string
    qint64 integer(const char* key, qint64 fallback = 0);               // must be an integer
    bool boolean(const char* key, bool fallback);                       // must be true or false
    double number(const char* key, double fallback = 0);                // must be a number
    qint64 truncated(const char* key, qint64 fallback = 0);             // a number, its fraction cut
    const Json* list(const char* key);                                  // must be a list; nullptr when absent
    QStringList textList(const char* key);                              // must be a list of strings
    QString textForm(const char* key, const QString& fallback = {}) const; // any value, as text
    std::optional<QString> optionalTextForm(const char* key) const;
    // The text form read as a decimal integer; nothing when absent or not a whole number.
    std::optional<qint64> wholeNumber(const char* key) const;
    // Exactly the JSON number 1 (the text "1" is not).
    bool isNumberOne(const char* key) const;
    // A nested object; nullptr when absent or null. PHP panels send an empty object as [],
    // which counts as absent; any other non-object is a type error.
    const Json* object(const char* key);

    void fail(const char* key, const QString& what);
    // Takes over the error of a reader of a nested object.
    void adopt(const JsonFields& nested)
    {
        if (error_.isEmpty())
            error_ = nested.error_;
    }

    template <class T>
    ReadResult<T> result(T value) const
    {
        return ok() ? ReadResult<T>::success(std::move(value)) : ReadResult<T>::failure(error_);
    }

    // Shared conversions.
    static QString toText(const Json& value);            // a string as is, anything else as JSON text
    static std::optional<qint64> parseWhole(const QString& text); // optional sign, digits, 64-bit
    static QString typeName(const Json& value);
    // Seconds since the epoch as local time; nothing when out of the representable range.
    static std::optional<QDateTime> fromEpochSeconds(qint64 seconds);
    static std::string key(const QString& text) { return text.toStdString(); }
    static Json str(const QString& text) { return text.toStdString(); }

private:
    // The value when present and of the type `is` tests; a type error otherwise.
    const Json* typed(const char* key, bool (Json::*is)() const noexcept, const char* what);

    const Json& json_;
    const char* kind_;
    QString error_;
};
