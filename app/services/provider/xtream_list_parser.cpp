#include "xtream_list_parser.h"

#include "base/json_depth.h"
#include "base/memory_hint.h"
#include "models/catalogue_record_readers.h"
#include "ondemand_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
namespace od = simdjson::ondemand;

Json convert(od::value v, int depth);

Json convertNumber(od::value v)
{
    const OnDemandFields::Number n = OnDemandFields::readNumber(v);
    switch (n.kind) {
    case OnDemandFields::Kind::Signed:
        return Json(n.signedValue);
    case OnDemandFields::Kind::Unsigned:
        return Json(n.unsignedValue);
    default:
        return Json(n.decimal);
    }
}

// `depth` counts the arrays and objects around v. The on-demand reader does not bound it, and
// this recursion, like every later copy of the value, would run off the stack.
Json convert(od::value v, int depth)
{
    switch (v.type()) {
    case od::json_type::array: {
        if (depth >= json_depth::kMax)
            throw simdjson::simdjson_error(simdjson::DEPTH_ERROR);
        Json a = Json::array();
        for (auto e : v.get_array())
            a.push_back(convert(e.value(), depth + 1));
        return a;
    }
    case od::json_type::object: {
        if (depth >= json_depth::kMax)
            throw simdjson::simdjson_error(simdjson::DEPTH_ERROR);
        Json o = Json::object();
        for (auto f : v.get_object()) {
            const std::string_view key = f.unescaped_key();
            o[std::string(key)] = convert(f.value(), depth + 1); // a repeated key keeps its last value
        }
        return o;
    }
    case od::json_type::string:
        return Json(std::string(std::string_view(v.get_string())));
    case od::json_type::number:
        return convertNumber(v);
    case od::json_type::boolean:
        return Json(bool(v.get_bool()));
    case od::json_type::null:
        if (!v.is_null())
            throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
        return Json(nullptr);
    }
    return Json(nullptr);
}

// Leading white space skipped, the first character of the text.
char firstChar(const QByteArray& utf8)
{
    for (char c : utf8)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    return 0;
}

Json fromQt(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Array: {
        Json a = Json::array();
        for (const QJsonValue& e : v.toArray())
            a.push_back(fromQt(e));
        return a;
    }
    case QJsonValue::Object: {
        Json o = Json::object();
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o[it.key().toStdString()] = fromQt(it.value());
        return o;
    }
    case QJsonValue::String:
        return Json(v.toString().toStdString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return Json(int64_t(i));
        return Json(d);
    }
    case QJsonValue::Bool:
        return Json(v.toBool());
    default:
        return Json(nullptr);
    }
}

} // namespace

XtreamListParser::Parsed XtreamListParser::parseList(const QByteArray& utf8)
{
    noteWork();
    Parsed out;
    if (firstChar(utf8) != '[') {
        // Not a list: only whether it is JSON at all, and of which type, matters; such answers are small.
        try {
            const Json value = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
            out.notList = QString::fromUtf8(value.type_name());
        } catch (const nlohmann::json::exception& e) {
            out.error = QString::fromUtf8(e.what());
        }
        return out;
    }
    try {
        od::parser parser;
        const simdjson::padded_string padded(utf8.constData(), size_t(utf8.size()));
        od::document doc = parser.iterate(padded);
        Json list = Json::array();
        for (auto e : doc.get_array())
            list.push_back(convert(e.value(), 1));
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
        out.list = std::move(list);
    } catch (const simdjson::simdjson_error& e) {
        out.error = QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what()));
    }
    return out;
}

namespace {
std::atomic<XtreamListParser::Watcher> watcher{nullptr};
}

void XtreamListParser::setWatcher(Watcher w) { watcher.store(w); }

void XtreamListParser::noteWork()
{
    if (const Watcher w = watcher.load())
        w();
}

XtreamListParser::Parsed XtreamListParser::parseListReference(const QByteArray& utf8)
{
    Parsed out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError) {
        out.error = err.errorString();
        return out;
    }
    if (doc.isArray())
        out.list = fromQt(doc.array());
    else
        out.notList = QStringLiteral("object");
    return out;
}

void XtreamListParser::reportSkipped(qsizetype skipped, qsizetype total)
{
    std::printf("[xtream] skipped %lld malformed of %lld items\n", static_cast<long long>(skipped),
                static_cast<long long>(total));
    std::fflush(stdout);
}

QString XtreamListParser::invalidJsonText(const QString& decoderError)
{
    return QStringLiteral("Provider sent invalid JSON: %1").arg(decoderError);
}

QString XtreamListParser::notListText(const QString& typeSent)
{
    return QStringLiteral("Provider sent %1 where a list was expected").arg(typeSent);
}

void XtreamListParser::pad(QByteArray& utf8)
{
    if (utf8.capacity() - utf8.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        utf8.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
}

template <class T>
XtreamListParser::Records<T> XtreamListParser::readList(QByteArray utf8)
{
    noteWork();
    Records<T> out;
    if (firstChar(utf8) != '[') {
        const Parsed other = parseList(utf8);
        out.error = other.error;
        out.notList = other.notList;
        return out;
    }
    constexpr const char* kind = record_readers::kindName<T>();
    try {
        pad(utf8);
        od::parser parser;
        od::document doc = parser.iterate(utf8.constData(), size_t(utf8.size()), size_t(utf8.capacity()));
        OnDemandFields fields;
        od::array list = doc.get_array();
        // Counting walks the structure only; it spares growing a list of 150,000 records.
        out.records.reserve(qsizetype(size_t(list.count_elements())));
        memory_hint::largePages(out.records.data(), size_t(out.records.capacity()) * sizeof(T));
        for (auto element : list) {
            od::value item = element.value();
            ++out.total;
            const OnDemandFields::Kind type = OnDemandFields::kindOf(item);
            if (type == OnDemandFields::Kind::Object) {
                fields.load(item.get_object(), doc, kind);
                ReadResult<T> r = record_readers::read<T>(fields);
                if (r) {
                    out.records.append(std::move(r).value());
                    continue;
                }
                if (out.skipped++ == 0)
                    out.firstSkip = r.error();
                continue;
            }
            fields.loadNotObject(type, kind);
            if (out.skipped++ == 0)
                out.firstSkip = fields.error();
            fields.skip(item);
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson::simdjson_error& e) {
        out = Records<T>();
        out.error = QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what()));
        return out;
    }
    if (out.skipped)
        reportSkipped(out.skipped, out.total);
    return out;
}

template XtreamListParser::Records<Category> XtreamListParser::readList<Category>(QByteArray);
template XtreamListParser::Records<LiveStream> XtreamListParser::readList<LiveStream>(QByteArray);
template XtreamListParser::Records<VodStream> XtreamListParser::readList<VodStream>(QByteArray);
template XtreamListParser::Records<SeriesInfo> XtreamListParser::readList<SeriesInfo>(QByteArray);
