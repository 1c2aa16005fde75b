/*
 * Turns a response body into compiled name rules in two calls: parseBody checks that the bytes are
 * a JSON object of bounded depth, then read walks that object. A wrong shape stops read with an
 * error and no rule list, while a single bad rule is set aside and the rest go on. Callers test
 * parseBody's returned string first, then whether rules holds a value.
 */
#include "readers/runtime_rules.h"

#include "readers/ecma_regex.h"
#include "readers/json_depth.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

using Json = nlohmann::ordered_json;

namespace runtime_rules {

namespace {

// "p", "f" and "r" of another JSON type are read through their JSON text; null counts as absent.
QString textOf(const Json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

std::optional<int> versionOf(const Json& doc, QString& error)
{
    const auto it = doc.find("version");
    if (it == doc.end() || it->is_null())
        return 0;
    if (!it->is_number()) {
        error = QStringLiteral("\"version\" is not a number");
        return std::nullopt;
    }
    const double v = it->get<double>(); // a fraction is truncated, a huge value clamped
    // Clamped while still a double, since converting an out-of-range double to int is undefined:
    // 2.9 gives 2, 1e12 gives 2147483647.
    return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// A rule, or none; an item with a pattern that will not compile is listed in skipped.
std::optional<NameRule> compileRule(const Json& item, std::vector<SkippedRule>& skipped)
{
    if (!item.is_object())
        return std::nullopt;
    const QString pattern = textOf(item, "p");
    if (pattern.isEmpty())
        return std::nullopt;
    QString error;
    QRegularExpression re;
    if (pattern.startsWith(QLatin1String("(*"))) {
        error = QStringLiteral("engine settings are not allowed"); // they could lift the match limit
    } else {
        const bool ignoreCase = textOf(item, "f").contains(QLatin1Char('i'));
        // PCRE2 takes such a setting only at the very start of a pattern, so the limit goes in
        // front: "a+" becomes "(*LIMIT_MATCH=100000)a+".
        re = ecma_regex::compile(QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMatchLimit) + ecma_regex::translate(pattern),
                                 ignoreCase);
        if (!re.isValid())
            error = re.errorString();
    }
    if (!error.isEmpty()) {
        skipped.push_back({pattern, error});
        return std::nullopt;
    }
    return NameRule{pattern, std::move(re), textOf(item, "r")};
}

} // namespace

QString parseBody(const QByteArray& body, Json& doc)
{
    // Stateless makes a sequence cut off at the end of the body an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(body); // decoding happens on conversion to QString
    Q_UNUSED(decoded);
    if (utf8.hasError())
        return QStringLiteral("the answer is not valid UTF-8");
    if (json_depth::exceeds(std::string_view(body.constData(), size_t(body.size()))))
        return QStringLiteral("the document is nested too deeply");
    // With exceptions off, a syntax error yields a discarded value; doc is overwritten even then,
    // so it is usable only after an empty return.
    doc = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (doc.is_discarded())
        return QStringLiteral("the answer is not JSON");
    if (!doc.is_object())
        return QStringLiteral("the document is not a JSON object");
    return {};
}

Reading read(const Json& doc)
{
    Reading out;
    const std::optional<int> version = versionOf(doc, out.error);
    out.version = version.value_or(0);
    if (!version)
        return out;

    // A missing or null "catalog" or "name_rules" leaves list here, so rules becomes an empty
    // vector: a valid document without rules, unlike the none of a wrong shape.
    static const Json kEmpty = Json::array();
    const Json* list = &kEmpty;
    if (const auto cat = doc.find("catalog"); cat != doc.end() && !cat->is_null()) {
        if (!cat->is_object()) {
            out.error = QStringLiteral("\"catalog\" is not an object");
            return out;
        }
        if (const auto nr = cat->find("name_rules"); nr != cat->end() && !nr->is_null()) {
            if (!nr->is_array()) {
                out.error = QStringLiteral("\"name_rules\" is not an array");
                return out;
            }
            list = &*nr;
        }
    }

    // Items that are not objects or have no pattern are passed over without an entry in skipped.
    std::vector<NameRule> rules;
    for (const Json& item : *list)
        if (auto rule = compileRule(item, out.skipped))
            rules.push_back(std::move(*rule));
    out.rules = std::move(rules);
    return out;
}

} // namespace runtime_rules
