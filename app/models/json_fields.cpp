/*
 * Reads the fields of one JSON object under strict type rules and converts values to text, whole
 * numbers and dates. Lookups go through find, which treats an absent key and null alike; most
 * typed readers then use typed to check the value. A wrong type is recorded by fail and the caller
 * gets its fallback, so a reader can run through all its fields and ask for the result once. The
 * text-form readers and isNumberOne record no error.
 */
#include "json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

JsonFields::JsonFields(const Json& json, const char* kind) : json_(json), kind_(kind)
{
    if (!json_.is_object())
        error_ = QStringLiteral("%1: expected a JSON object, not %2").arg(QLatin1String(kind_), typeName(json_));
}

// The pointer leads into the caller's JSON value and is valid only while that value lives
// unchanged. After a failed construction on a non-object, each lookup ends here with nullptr, so
// the readers answer their fallbacks.
const JsonFields::Json* JsonFields::find(const char* key) const
{
    if (!json_.is_object())
        return nullptr;
    const auto it = json_.find(key);
    if (it == json_.end() || it->is_null())
        return nullptr;
    return &*it;
}

void JsonFields::fail(const char* key, const QString& what)
{
    // Only the first error is kept, so later failures never hide the field that went wrong first.
    if (error_.isEmpty())
        error_ = QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(kind_), QLatin1String(key), what);
}

// The type test is passed as a pointer to one of Json's is_... members. A nullptr result means
// either absent or of the wrong type; only the second leaves an error.
const JsonFields::Json* JsonFields::typed(const char* key, bool (Json::*is)() const noexcept, const char* what)
{
    const Json* v = find(key);
    if (v && !((*v).*is)()) {
        fail(key, QStringLiteral("must be %1, not %2").arg(QLatin1String(what), typeName(*v)));
        return nullptr;
    }
    return v;
}

QString JsonFields::text(const char* key, const QString& fallback)
{
    const Json* v = typed(key, &Json::is_string, "a string");
    return v ? QString::fromStdString(v->get_ref<const std::string&>()) : fallback;
}

qint64 JsonFields::integer(const char* key, qint64 fallback)
{
    const Json* v = find(key);
    if (!v)
        return fallback;
    // This test must come before is_number_integer, which is true for unsigned values too. The
    // parser stores non-negative integers as unsigned, so a value above 9223372036854775807 has to
    // be refused here before the cast to signed.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
        fail(key, QStringLiteral("is out of range"));
        return fallback;
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    fail(key, QStringLiteral("must be an integer, not %1").arg(typeName(*v)));
    return fallback;
}

bool JsonFields::boolean(const char* key, bool fallback)
{
    const Json* v = typed(key, &Json::is_boolean, "true or false");
    return v ? v->get<bool>() : fallback;
}

double JsonFields::number(const char* key, double fallback)
{
    const Json* v = typed(key, &Json::is_number, "a number");
    return v ? v->get<double>() : fallback;
}

qint64 JsonFields::truncated(const char* key, qint64 fallback)
{
    const Json* v = typed(key, &Json::is_number, "a number");
    if (!v)
        return fallback;
    // Integers take the exact path, since a double can't hold every whole number beyond 2^53. An
    // unsigned value too large for qint64 is therefore an error here, not clamped.
    if (v->is_number_integer())
        return integer(key, fallback);
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return fallback;
    // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2. The clamp comes before the
    // cast because converting a double outside the 64-bit range is undefined; 1e30 becomes
    // 9200000000000000000.
    return static_cast<qint64>(std::clamp(std::trunc(d), -9.2e18, 9.2e18));
}

const JsonFields::Json* JsonFields::list(const char* key) { return typed(key, &Json::is_array, "a list"); }

QStringList JsonFields::textList(const char* key)
{
    const Json* v = typed(key, &Json::is_array, "a list of strings");
    if (!v)
        return {};
    QStringList out;
    out.reserve(static_cast<qsizetype>(v->size()));
    for (const auto& e : *v) {
        if (!e.is_string()) {
            fail(key, QStringLiteral("must be a list of strings, not a list holding %1").arg(typeName(e)));
            // One element of another type discards the whole list, including the strings already
            // read.
            return {};
        }
        out << QString::fromStdString(e.get_ref<const std::string&>());
    }
    return out;
}

QString JsonFields::textForm(const char* key, const QString& fallback) const
{
    const Json* v = find(key);
    return v ? toText(*v) : fallback;
}

std::optional<QString> JsonFields::optionalTextForm(const char* key) const
{
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    return toText(*v);
}

std::optional<qint64> JsonFields::wholeNumber(const char* key) const
{
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    // Going through text lets 12 and "12" both give 12, while 1.0 becomes "1.0" and gives nothing.
    return parseWhole(toText(*v));
}

bool JsonFields::isNumberOne(const char* key) const
{
    const Json* v = find(key);
    // 1.0 is the number one too; "1" and true are not.
    return v && v->is_number() && v->get<double>() == 1.0;
}

const JsonFields::Json* JsonFields::object(const char* key)
{
    const Json* v = find(key);
    if (!v)
        return nullptr;
    if (v->is_object())
        return v;
    // Only an empty list passes as absent; a list with elements falls through to the type error.
    if (v->is_array() && v->empty())
        return nullptr;
    fail(key, QStringLiteral("must be an object, not %1").arg(typeName(*v)));
    return nullptr;
}

QString JsonFields::toText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    // Other values become their JSON text, so 5 gives "5" and true gives "true".
    return QString::fromStdString(value.dump());
}

std::optional<qint64> JsonFields::parseWhole(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        i = 1;
    // Blank text and a lone sign end here, before the digit loop, which would otherwise find
    // nothing to reject.
    if (i >= t.size())
        return std::nullopt;
    // Only ASCII digits may follow the sign, so "1.5", "1e3" and "+ 5" give nothing.
    for (qsizetype k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 10);
    // With the form already checked, a failed conversion means overflow, as for
    // "9223372036854775808".
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString JsonFields::typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::object: return QStringLiteral("an object");
    case Json::value_t::array: return QStringLiteral("a list");
    case Json::value_t::string: return QStringLiteral("a string");
    case Json::value_t::boolean: return QStringLiteral("a boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("an integer");
    case Json::value_t::number_float: return QStringLiteral("a decimal number");
    default: return QStringLiteral("an unsupported value");
    }
}

std::optional<QDateTime> JsonFields::fromEpochSeconds(qint64 seconds)
{
    // Beyond year ±9999 no provider means a real moment, and the millisecond product would
    // come close to overflowing.
    constexpr qint64 kLimit = 253402300799LL;
    if (seconds > kLimit || seconds < -kLimit)
        return std::nullopt;
    QDateTime dt = QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}
