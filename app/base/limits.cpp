#include "limits.h"

#include "readers/json_depth.h"

using Json = nlohmann::ordered_json;

namespace {

QString tooLong(qsizetype bytes)
{
    return QStringLiteral("a text of %1 bytes (at most %2)").arg(bytes).arg(limits::kTextBytes);
}

std::optional<QString> overlongString(const std::string& s)
{
    // Structured values are stored as JSON texts: their own texts count one by one.
    if (s.size() >= 2 && (s.front() == '{' || s.front() == '[') && !json_depth::exceeds(s)) {
        const Json inner = Json::parse(s, nullptr, false);
        if (!inner.is_discarded())
            return limits::overlongText(inner);
    }
    if (qsizetype(s.size()) > limits::kTextBytes)
        return tooLong(qsizetype(s.size()));
    return std::nullopt;
}

} // namespace

std::optional<QString> limits::overlongText(const Json& value)
{
    if (value.is_string())
        return overlongString(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (qsizetype(key.size()) > kTextBytes)
                return tooLong(qsizetype(key.size()));
            if (auto found = overlongText(member))
                return found;
        }
    } else if (value.is_array()) {
        for (const Json& e : value) {
            if (auto found = overlongText(e))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<QString> limits::overlongText(const QString& text)
{
    // Three bytes a character at most: shorter texts need no encoding to tell.
    if (text.size() * 3 <= kTextBytes && !text.startsWith(QLatin1Char('{')) && !text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    return overlongString(text.toStdString());
}

QString limits::cutUtf8(const QString& text, qsizetype bytes)
{
    if (text.size() * 3 <= bytes)
        return text;
    QByteArray utf8 = text.left(bytes).toUtf8();
    if (utf8.size() <= bytes)
        return QString::fromUtf8(utf8);
    qsizetype end = bytes;
    while (end > 0 && (quint8(utf8[end]) & 0xC0) == 0x80)
        --end; // back to the first byte of the character the cut would split
    utf8.truncate(end);
    return QString::fromUtf8(utf8);
}
