/*
 * Copies the members of one JSON object out of simdjson's forward-only reader, so that they can be
 * looked up by name in whatever order. load fills fields_ and elements_ through take, which also
 * checks nested values that no lookup may ask for. Texts are held as views into the document or
 * the parser's string buffer, so both must stay alive and unchanged until the last lookup. text,
 * integer and textList record the first wrong value in error_ and give a fallback, while textForm,
 * optionalTextForm, wholeNumber and isNumberOne leave error_ alone. The table of shared texts is
 * kept from one load to the next.
 */
#include "ondemand_fields.h"

#include "base/text_blocks.h"
#include "models/json_fields.h"
#include "models/provider_fields.h"
#include "readers/json_depth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace od = simdjson::ondemand;

namespace {

QString fromView(std::string_view v)
{
    return QString::fromUtf8(TextBlocks::capped(QByteArrayView(v.data(), qsizetype(v.size()))));
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A key as sent: the raw bytes up to the closing quote unless it holds an escape.
std::string_view keyOf(od::field& field)
{
    const char* p = field.key().raw();
    const char* q = p;
    while (*q != '"' && *q != '\\')
        ++q;
    if (*q == '"')
        return {p, size_t(q - p)};
    return field.unescaped_key();
}

// Throws the type that simdjson's own conversions throw, so a caller needs one catch for both.
[[noreturn]] void invalid() { throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE); }

} // namespace

OnDemandFields::Kind OnDemandFields::kindOf(od::value& value)
{
    switch (value.type()) {
    case od::json_type::array: return Kind::Array;
    case od::json_type::object: return Kind::Object;
    case od::json_type::string: return Kind::String;
    case od::json_type::boolean: return Kind::Boolean;
    case od::json_type::null: return Kind::Null;
    case od::json_type::number: break;
    }
    // The number type is read from the digits alone: an integer past 64 bits still says "integer".
    od::number_type type;
    // A number whose type cannot be told, or whose integer read fails below, counts as Decimal,
    // the kind readNumber also falls back to.
    if (value.get_number_type().get(type) != simdjson::SUCCESS)
        return Kind::Decimal;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    switch (type) {
    case od::number_type::signed_integer:
        return value.get_int64().get(i) == simdjson::SUCCESS ? Kind::Signed : Kind::Decimal;
    case od::number_type::unsigned_integer:
        return value.get_uint64().get(u) == simdjson::SUCCESS ? Kind::Unsigned : Kind::Decimal;
    default: return Kind::Decimal;
    }
}

OnDemandFields::Number OnDemandFields::readNumber(od::value& value)
{
    Number out;
    // A failed read leaves the value unread, so the next form can still be tried.
    od::number_type type;
    if (value.get_number_type().get(type) == simdjson::SUCCESS) {
        // The signed case returns with the kind a new Number starts with; the other cases set
        // theirs.
        if (type == od::number_type::signed_integer && value.get_int64().get(out.signedValue) == simdjson::SUCCESS)
            return out;
        if (type == od::number_type::unsigned_integer &&
            value.get_uint64().get(out.unsignedValue) == simdjson::SUCCESS) {
            out.kind = Kind::Unsigned;
            return out;
        }
    }
    out.kind = Kind::Decimal;
    if (value.get_double().get(out.decimal) == simdjson::SUCCESS) {
        // Past 19 digits the on-demand reader's slow path goes wrong ("0.95000000000000000000"
        // gave 0.0277). It did check the text, so the tree reader can take it over.
        const std::string_view token = value.raw_json_token();
        // The token may include blanks after the number, so its length is an upper bound on the
        // digits: 19 characters or fewer cannot hold more than 19 digits.
        if (token.size() <= 19)
            return out;
        const std::string_view number = token.substr(0, token.find_first_not_of("0123456789+-.eE"));
        // Exponent digits are left out of the count: "1.5e10" has the mantissa "1.5" and counts
        // two digits. Leading zeros do count.
        const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
        if (std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return c >= '0' && c <= '9'; }) > 19)
            out.decimal = nlohmann::ordered_json::parse(number).get<double>();
        return out;
    }
    // An integer too long for 64 bits: read as a decimal number, as the tree reader does. Only
    // digits: the token runs on to the next structural character, whatever lies between.
    const std::string_view token = value.raw_json_token();
    std::string digits(token.substr(0, token.find_first_of(" \t\n\r,]}")));
    // The sign is stepped over so that a lone "-" is refused as having no digits, and a second
    // sign as not being a digit.
    const size_t sign = digits.starts_with('-') ? 1 : 0;
    if (digits.size() == sign || digits.find_first_not_of("0123456789", sign) != std::string::npos)
        invalid();
    // The digit check lets through "007", which the tree reader refuses, and integers too large
    // even for a double. Both leave here as the same simdjson error as other bad numbers.
    try {
        out.decimal = nlohmann::ordered_json::parse(digits).get<double>();
    } catch (const nlohmann::json::exception&) {
        invalid();
    }
    return out;
}

// Reads a value and all it holds just for the checks: simdjson validates a value when it is read,
// so a nested part passed over could be malformed without notice. The results are dropped, and a
// bad value throws.
void OnDemandFields::walk(od::value value, int depth)
{
    // The on-demand reader does not bound nesting: a hostile list would run this off the stack.
    if (depth >= json_depth::kMax)
        throw simdjson::simdjson_error(simdjson::DEPTH_ERROR);
    switch (value.type()) {
    case od::json_type::array:
        for (auto element : value.get_array())
            walk(element.value(), depth + 1);
        return;
    case od::json_type::object:
        for (auto member : value.get_object()) {
            od::field field = std::move(member);
            // Decoding is what checks the escapes in a key, so it is done although the key is not
            // used.
            std::string_view key = field.unescaped_key();
            (void)key;
            walk(field.value(), depth + 1);
        }
        return;
    case od::json_type::string: {
        std::string_view s = value.get_string();
        (void)s;
        return;
    }
    case od::json_type::number: (void)readNumber(value); return;
    case od::json_type::boolean: {
        bool b = value.get_bool();
        (void)b;
        return;
    }
    case od::json_type::null:
        // The type is told from the first letter alone; is_null compares the whole word, so that
        // "nul" does not pass as null.
        if (!value.is_null())
            invalid();
        return;
    }
}

// Copies one member's value into a form that stays readable after the iterator has moved on. The
// document is needed to learn where a list or an object ends, which is known only once it has been
// read through.
OnDemandFields::Value OnDemandFields::take(od::value value, od::document& doc)
{
    Value out;
    switch (value.type()) {
    case od::json_type::string: {
        out.kind = Kind::String;
        // Without escapes the text is the raw bytes between the quotes (stage one checked them
        // as UTF-8), read in place: no copy into the parser's string buffer. It is still taken
        // from the iterator: a skipped value lets what follows it go unchecked ("a":"x":] passed).
        const std::string_view token = value.raw_json_token();
        // The token may run on over blanks to the next structural character, so the closing quote
        // is sought from the back: for "abc" followed by a blank it is at 4, and the text is the 3
        // bytes from 1.
        const size_t close = token.rfind('"');
        const std::string_view inner = token.substr(1, close - 1);
        if (inner.find('\\') == std::string_view::npos) {
            out.text = inner;
            simdjson::ondemand::raw_json_string raw = value.get_raw_json_string();
            (void)raw;
        } else {
            out.text = value.get_string();
        }
        return out;
    }
    case od::json_type::number: {
        const Number n = readNumber(value);
        out.kind = n.kind;
        out.signedValue = n.signedValue;
        out.unsignedValue = n.unsignedValue;
        out.decimal = n.decimal;
        return out;
    }
    case od::json_type::boolean:
        out.kind = Kind::Boolean;
        out.boolean = value.get_bool();
        return out;
    case od::json_type::null:
        if (!value.is_null())
            invalid();
        return out;
    case od::json_type::array:
    case od::json_type::object: break;
    }
    // A list or an object: every value checked, a list's strings kept, and its JSON text.
    const char* start = value.raw_json_token().data();
    if (value.type() == od::json_type::array) {
        out.kind = Kind::Array;
        // An index, since elements_ may move as it grows. Nested lists go through walk, which adds
        // nothing to elements_, so this list's strings lie side by side from here.
        out.first = std::uint32_t(elements_.size());
        for (auto item : value.get_array()) {
            od::value element = item.value();
            const Kind k = kindOf(element);
            // The first element that is not a string ends the collecting, and the rest are just
            // checked. ["a", 5, "b"] gives one string and a bad kind of Signed, which textList
            // turns into its message.
            if (k == Kind::String && !out.bad) {
                elements_.push_back(element.get_string());
                ++out.strings;
            } else {
                if (!out.bad)
                    out.bad = k;
                // The list itself stands at depth 0, so its elements start at 1; an object is
                // handed to walk whole and starts at 0. Both thus meet the same nesting limit.
                walk(element, 1);
            }
        }
    } else {
        out.kind = Kind::Object;
        walk(value, 0);
    }
    // Reading the value to its end has moved the document to the next token. For [1, 2] followed
    // by a blank and a comma that is the comma, and stepping back over the blank leaves the text
    // ending at the bracket.
    const char* end = doc.current_location();
    while (end > start && isJsonSpace(end[-1]))
        --end;
    out.text = std::string_view(start, size_t(end - start));
    return out;
}

void OnDemandFields::load(od::object object, od::document& doc, const char* kind)
{
    fields_.clear();
    elements_.clear();
    kind_ = kind;
    error_.clear();
    for (auto member : object) {
        od::field field = std::move(member);
        const std::string_view key = keyOf(field);
        // Repeated keys are all stored, in document order, which find relies on to pick the last.
        fields_.push_back(Field{key, take(field.value(), doc)});
    }
}

// Stands in for load when the item is not an object: with no fields every lookup gives its
// fallback or an empty result, and the error set here stays, as fail does not replace one.
void OnDemandFields::loadNotObject(Kind type, const char* kind)
{
    fields_.clear();
    elements_.clear();
    kind_ = kind;
    error_ = QStringLiteral("%1: expected a JSON object, not %2").arg(QLatin1String(kind_), typeName(type));
}

const OnDemandFields::Value* OnDemandFields::find(const char* key) const
{
    const size_t len = std::strlen(key);
    // From the back: a repeated key keeps its last value.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
        // A null counts as an absent key, and it hides earlier values: {"a":1,"a":null} has no
        // "a".
        if (it->key.size() == len && std::memcmp(it->key.data(), key, len) == 0)
            return it->value.kind == Kind::Null ? nullptr : &it->value;
    }
    return nullptr;
}

// Keeps the first failure, so a caller can read a whole record and look at the error once at the
// end.
void OnDemandFields::fail(const char* key, const QString& what)
{
    if (error_.isEmpty())
        error_ = QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(kind_), QLatin1String(key), what);
}

QString OnDemandFields::text(const char* key, const QString& fallback)
{
    const Value* v = find(key);
    if (!v)
        return fallback;
    if (v->kind != Kind::String) {
        fail(key, QStringLiteral("must be a string, not %1").arg(typeName(v->kind)));
        return fallback;
    }
    return sharedText(key, *v);
}

qint64 OnDemandFields::integer(const char* key, qint64 fallback)
{
    const Value* v = find(key);
    if (!v)
        return fallback;
    if (v->kind == Kind::String) {
        bool tooLarge = false;
        // Numbers sent as strings are accepted. Text that is neither digits nor too large falls
        // through to the last failure and is reported as a string.
        if (const auto n = ProviderFields::digits(v->text, &tooLarge))
            return *n;
        if (tooLarge) {
            fail(key, QStringLiteral("is out of range"));
            return fallback;
        }
    }
    if (v->kind == Kind::Unsigned) {
        // 9223372036854775807 is the largest value that fits; one more would turn negative in the
        // cast.
        if (v->unsignedValue <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v->unsignedValue);
        fail(key, QStringLiteral("is out of range"));
        return fallback;
    }
    if (v->kind == Kind::Signed)
        return v->signedValue;
    fail(key, QStringLiteral("must be an integer, not %1").arg(typeName(v->kind)));
    return fallback;
}

QStringList OnDemandFields::textList(const char* key)
{
    const Value* v = find(key);
    if (!v)
        return {};
    // A lone string stands for a list of one, and an empty string for an empty list rather than a
    // list holding "".
    if (v->kind == Kind::String)
        return v->text.empty() ? QStringList() : QStringList{fromView(v->text)};
    if (v->kind != Kind::Array) {
        fail(key, QStringLiteral("must be a list of strings, not %1").arg(typeName(v->kind)));
        return {};
    }
    // One wrong element refuses the whole list, including the strings collected before it.
    if (v->bad) {
        fail(key, QStringLiteral("must be a list of strings, not a list holding %1").arg(typeName(*v->bad)));
        return {};
    }
    QStringList out;
    out.reserve(qsizetype(v->strings));
    for (std::uint32_t i = 0; i < v->strings; ++i)
        out << fromView(elements_[v->first + i]);
    return out;
}

QString OnDemandFields::toText(const Value& v)
{
    switch (v.kind) {
    case Kind::String: return fromView(v.text);
    case Kind::Signed: return QString::number(v.signedValue);
    case Kind::Unsigned: return QString::number(v.unsignedValue);
    case Kind::Boolean: return v.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Decimal:
        // The tree reader's own number form ("7.5", "7.0", "1e+100").
        return QString::fromStdString(nlohmann::ordered_json(v.decimal).dump());
    case Kind::Array:
    // Parsing and dumping again gives one compact spelling whatever the spacing sent, "[1, 2]"
    // becoming "[1,2]", with an object's keys in their own order.
    case Kind::Object: return QString::fromStdString(nlohmann::ordered_json::parse(v.text).dump());
    case Kind::Null: break;
    }
    return QStringLiteral("null");
}

// Gives the same text as toText, but lets equal short values of a key share one QString across
// loads. It is const yet changes the shared table, so one object must not be used by two threads
// at once.
QString OnDemandFields::sharedText(const char* key, const Value& v) const
{
    constexpr size_t kShortest = 14;   // bytes of a value worth sharing, at most (its id stays inline)
    constexpr size_t kDistinct = 1024; // values of a key kept, at most
    std::string id;
    switch (v.kind) {
    case Kind::String:
        if (v.text.size() > kShortest)
            return toText(v);
        // The leading tag keeps kinds apart: the string "1", the integer 1 and the decimal 1.0
        // have different ids, as they must, since the decimal's text is "1.0".
        id.assign(1, 's').append(v.text);
        break;
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Decimal: {
        id.assign(1, char('0' + int(v.kind)));
        const std::uint64_t bits = v.kind == Kind::Signed     ? std::uint64_t(v.signedValue)
                                   : v.kind == Kind::Unsigned ? v.unsignedValue
                                                              : std::bit_cast<std::uint64_t>(v.decimal);
        id.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        break;
    }
    default: return toText(v);
    }
    auto it = std::find_if(shared_.begin(), shared_.end(), [key](const Shared& s) { return s.key == key; });
    if (it == shared_.end())
        it = shared_.insert(shared_.end(), Shared{key, {}, false, {}, {}});
    if (it->full)
        return toText(v);
    // An id has at least its tag, so the empty lastId of a new record matches nothing.
    if (id == it->lastId) // neighbours in a list often share the value
        return it->lastText;
    if (auto found = it->texts.find(id); found != it->texts.end()) {
        it->lastId = std::move(id);
        it->lastText = found->second;
        return found->second;
    }
    // The 1025th distinct value ends sharing for this key: a key with so many values gains little
    // from it, and dropping the table bounds its memory. Texts already given out hold their own
    // reference.
    if (it->texts.size() == kDistinct) {
        it->full = true;
        it->texts.clear();
        return toText(v);
    }
    // The id is copied into the table here because the next line moves it away.
    const QString& text = it->texts.emplace(id, toText(v)).first->second;
    it->lastId = std::move(id);
    it->lastText = text;
    return text;
}

QString OnDemandFields::textForm(const char* key, const QString& fallback) const
{
    const Value* v = find(key);
    return v ? sharedText(key, *v) : fallback;
}

std::optional<QString> OnDemandFields::optionalTextForm(const char* key) const
{
    // Lets a caller tell a missing or null key from an empty string, which a fallback of "" could
    // not.
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    return sharedText(key, *v);
}

std::optional<qint64> OnDemandFields::wholeNumber(const char* key) const
{
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    switch (v->kind) {
    case Kind::Signed: return v->signedValue;
    case Kind::Unsigned:
        if (v->unsignedValue <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v->unsignedValue);
        // Too large a value reads as absent here, where integer would record an error.
        return std::nullopt;
    default: break;
    }
    // Strings, decimals and the other kinds are judged by their text, so 7.0 reaches parseWhole as
    // "7.0".
    return JsonFields::parseWhole(sharedText(key, *v));
}

// True for 1 and 1.0, but not for the string "1" or the boolean true.
bool OnDemandFields::isNumberOne(const char* key) const
{
    const Value* v = find(key);
    if (!v)
        return false;
    switch (v->kind) {
    case Kind::Signed: return v->signedValue == 1;
    case Kind::Unsigned: return v->unsignedValue == 1;
    case Kind::Decimal: return v->decimal == 1.0;
    default: return false;
    }
}

QString OnDemandFields::typeName(Kind kind)
{
    switch (kind) {
    case Kind::Null: return QStringLiteral("null");
    case Kind::Object: return QStringLiteral("an object");
    case Kind::Array: return QStringLiteral("a list");
    case Kind::String: return QStringLiteral("a string");
    case Kind::Boolean: return QStringLiteral("a boolean");
    case Kind::Signed:
    case Kind::Unsigned: return QStringLiteral("an integer");
    case Kind::Decimal: return QStringLiteral("a decimal number");
    }
    return QStringLiteral("an unsupported value");
}
