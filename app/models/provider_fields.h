// The field rules of the player API's readers: those of JsonFields, widened to the forms real
// panels send for one field from item to item and from panel to panel.
#pragma once

#include "json_fields.h"

#include <optional>
#include <string_view>

// PHP panels write an id now as a number, now as its digits in a string ("12"), an empty list as
// "" and a list of one as that one text. Everything else JsonFields refuses stays refused. Only
// the provider's answers are read this way: other documents keep JsonFields' strict types.
class ProviderFields : public JsonFields {
public:
    using JsonFields::JsonFields;

    // An integer, or a string of decimal digits ("12"; not "", "-1", "+1", " 1" or "1.0").
    qint64 integer(const char* key, qint64 fallback = 0);
    // A list of strings, "" (none), or one string (a list of one).
    QStringList textList(const char* key);
    // An object; [] and "" count as absent.
    const Json* object(const char* key);

    // The value of a string of decimal digits: nothing when the text is not one, and
    // `tooLarge` set when it is one past 64 bits.
    static std::optional<qint64> digits(std::string_view text, bool* tooLarge);
};
