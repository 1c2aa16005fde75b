/*
 * Accepts the looser forms providers send, then hands everything else to the strict JsonFields
 * readers. These methods hide the base ones and are not virtual, so a call through a JsonFields
 * reference gets the strict rules.
 */
#include "provider_fields.h"

#include <charconv>

std::optional<qint64> ProviderFields::digits(std::string_view text, bool* tooLarge)
{
    *tooLarge = false;
    // from_chars would accept a minus sign, so anything but digits is refused first; after that,
    // only overflow can make it fail. Leading zeros pass: "012" gives 12.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        *tooLarge = true;
        return std::nullopt;
    }
    return value;
}

qint64 ProviderFields::integer(const char* key, qint64 fallback)
{
    const Json* v = find(key);
    if (v && v->is_string()) {
        bool tooLarge = false;
        if (const auto n = digits(v->get_ref<const std::string&>(), &tooLarge))
            return *n;
        if (tooLarge) {
            fail(key, QStringLiteral("is out of range"));
            return fallback;
        }
    }
    // Real integers end here, and so do strings that aren't all digits, which get the base
    // reader's type error.
    return JsonFields::integer(key, fallback);
}

QStringList ProviderFields::textList(const char* key)
{
    const Json* v = find(key);
    if (v && v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        return s.empty() ? QStringList() : QStringList{QString::fromStdString(s)};
    }
    return JsonFields::textList(key);
}

const ProviderFields::Json* ProviderFields::object(const char* key)
{
    const Json* v = find(key);
    if (v && v->is_string() && v->get_ref<const std::string&>().empty())
        return nullptr;
    return JsonFields::object(key);
}
