// One object of a large provider list, taken in a single pass of simdjson's on-demand reader and
// read with exactly the rules and texts of ProviderFields, without building a JSON tree per item.
#pragma once

#include "models/read_result.h"

#include <QString>
#include <QStringList>

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reused from item to item: its buffers keep their size, so a list of 150,000 items allocates
// them once. The views it holds point into the document's buffers and live until the next load.
class OnDemandFields {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Decimal, String, Array, Object };

    // Takes every field of `object`; a repeated key keeps its last value, as the tree reader
    // does. Throws simdjson's error when the text is not valid JSON.
    void load(simdjson::ondemand::object object, simdjson::ondemand::document& doc, const char* kind);
    // An element that is no object: every read fails with the tree reader's text.
    void loadNotObject(Kind type, const char* kind);
    // Checks a value no reader looks at, so that bad JSON anywhere fails the list.
    void skip(simdjson::ondemand::value value) { walk(value, 0); }

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    bool has(const char* key) const { return find(key) != nullptr; }
    QString text(const char* key, const QString& fallback = {});
    qint64 integer(const char* key, qint64 fallback = 0);
    QStringList textList(const char* key);
    QString textForm(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optionalTextForm(const char* key) const;
    std::optional<qint64> wholeNumber(const char* key) const;
    bool isNumberOne(const char* key) const;

    template <class T>
    ReadResult<T> result(T value) const
    {
        return ok() ? ReadResult<T>::success(std::move(value)) : ReadResult<T>::failure(error_);
    }

    static QString typeName(Kind kind);
    // The JSON type of a value, as the tree reader would hold it.
    static Kind kindOf(simdjson::ondemand::value& value);

    // A number as the tree reader holds it: a 64-bit integer when it fits, else a decimal number
    // (integers past 64 bits too). Throws simdjson's error when the text is no number.
    struct Number {
        Kind kind = Kind::Signed;
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        double decimal = 0;
    };
    static Number readNumber(simdjson::ondemand::value& value);

private:
    struct Value {
        Kind kind = Kind::Null;
        bool boolean = false;
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        double decimal = 0;
        std::string_view text; // a string's content, or a list's or object's JSON text
        // Lists: their string elements in elements_[first, first + strings); `bad` the type of the
        // first element that is not a string, when there is one.
        std::uint32_t first = 0;
        std::uint32_t strings = 0;
        std::optional<Kind> bad;
    };
    struct Field {
        std::string_view key;
        Value value;
    };

    Value take(simdjson::ondemand::value value, simdjson::ondemand::document& doc);
    void walk(simdjson::ondemand::value value, int depth); // validates what no reader looks at
    const Value* find(const char* key) const;
    void fail(const char* key, const QString& what);
    static QString toText(const Value& v);
    // toText, one string per distinct short value of a key (category ids, ratings, extensions):
    // fewer allocations and less memory for a long list, the same texts.
    QString sharedText(const char* key, const Value& v) const;

    struct Shared {
        const char* key = nullptr; // the readers' key literals
        std::unordered_map<std::string, QString> texts;
        bool full = false; // values of this key hardly repeat: no longer looked up
        std::string lastId;
        QString lastText;
    };
    mutable std::vector<Shared> shared_;

    std::vector<Field> fields_;
    std::vector<std::string_view> elements_;
    const char* kind_ = "";
    QString error_;
};
