/*
 * Turns a provider's JSON list answer into typed records, or into a JSON tree, and says why when
 * it cannot. readList looks at the first character, sends anything but a list to parseList for its
 * error or type, pads the body, then tries several threads and falls back to one. A malformed item
 * is counted and skipped, and the first one's reason is kept; malformed JSON fails the whole list.
 * The threads share the padded body read-only and each fills a part of its own, so the body must
 * keep its address until they finish. parseList and parseListReference build trees, by simdjson
 * and by Qt.
 */
#include "xtream_list_parser.h"

#include "base/memory_hint.h"
#include "base/read_in_parts.h"
#include "models/catalogue_record_readers.h"
#include "ondemand_fields.h"
#include "readers/json_depth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
namespace od = simdjson::ondemand;

Json convert(od::value v, int depth);

Json convertNumber(od::value v)
{
    // The three kinds keep integers exact: 9223372036854775808 is one past the signed range and
    // stays whole as unsigned, where a double would round its neighbours together. Past 64 bits
    // only the decimal is left.
    const OnDemandFields::Number n = OnDemandFields::readNumber(v);
    switch (n.kind) {
    case OnDemandFields::Kind::Signed: return Json(n.signedValue);
    case OnDemandFields::Kind::Unsigned: return Json(n.unsignedValue);
    default: return Json(n.decimal);
    }
}

// `depth` counts the arrays and objects around v. The on-demand reader does not bound it, and
// this recursion, like every later copy of the value, would run off the stack.
Json convert(od::value v, int depth)
{
    switch (v.type()) {
    case od::json_type::array: {
        // Checked before going down. List items start at depth 1 for the list around them, so at
        // most kMax containers nest, the outer list included.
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
            // The key must be taken before the value, as the reader only moves forward. The
            // assignment runs convert first and copies the key afterwards; the view is still good
            // then, because unescaped strings stay in the parser's buffer until its next document.
            const std::string_view key = f.unescaped_key();
            o[std::string(key)] = convert(f.value(), depth + 1); // a repeated key keeps its last value
        }
        return o;
    }
    case od::json_type::string: return Json(std::string(std::string_view(v.get_string())));
    case od::json_type::number: return convertNumber(v);
    case od::json_type::boolean: return Json(bool(v.get_bool()));
    case od::json_type::null:
        // The type is judged from the first character alone, so a word such as "nul" also gets
        // here; is_null reads the whole word.
        if (!v.is_null())
            throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
        return Json(nullptr);
    }
    return Json(nullptr);
}

// Leading white space skipped, the first character of the text.
char firstChar(const QByteArray& utf8)
{
    // Text that is empty or all white space gives 0, which is not '[', so callers treat it as no
    // list and the parser then words the error.
    for (char c : utf8)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    return 0;
}

// Rebuilds Qt's tree in the form convert gives, so that the results of the two parsers can be
// compared.
Json fromQt(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Array: {
        Json a = Json::array();
        for (const auto& e : v.toArray())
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
    case QJsonValue::String: return Json(v.toString().toStdString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Qt has one number type for all. toInteger returns the fallback when the value is not
        // whole: 5.0 becomes the integer 5, while 2.5 yields the fallback and stays decimal.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() && double(i) == d)
            return Json(int64_t(i));
        return Json(d);
    }
    case QJsonValue::Bool: return Json(v.toBool());
    default: return Json(nullptr);
    }
}

} // namespace

// Fills just one of list, notList and error. An object as the answer sets notList to "object"; a
// blank body sets error.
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
        // Copies the body to add the spare bytes simdjson reads past the end; readList avoids this
        // copy by padding in place.
        const simdjson::padded_string padded(utf8.constData(), size_t(utf8.size()));
        od::document doc = parser.iterate(padded);
        // Made an array at once, so that "[]" gives an empty list and not null.
        Json list = Json::array();
        for (auto e : doc.get_array())
            list.push_back(convert(e.value(), 1));
        // The loop stops at the closing bracket and looks no further. Without this check "[1] x"
        // would pass as a good list.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
        out.list = std::move(list);
    } catch (const simdjson::simdjson_error& e) {
        out.error = QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what()));
    }
    return out;
}

namespace {
// Atomic because lists may be read on one thread while another sets the watcher; null means nobody
// is told.
std::atomic<XtreamListParser::Watcher> watcher{nullptr};
}

void XtreamListParser::setWatcher(Watcher w) { watcher.store(w); }

// Runs the watcher on the calling thread. An answer that is no list is noted twice through
// readList, once there and once in parseList.
void XtreamListParser::noteWork()
{
    if (const Watcher w = watcher.load())
        w();
}

// Errors carry Qt's own wording, without the "invalid JSON" prefix, and the watcher is not told.
XtreamListParser::Parsed XtreamListParser::parseListReference(const QByteArray& utf8)
{
    Parsed out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError) {
        out.error = err.errorString();
        return out;
    }
    // A Qt document holds either an array or an object at its root, so whatever is not an array
    // must be an object.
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
    // Output to a pipe or file is buffered in blocks; flushing makes the line appear at once.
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
    // Reserving may move the bytes, so this must come before any pointer or view into the body is
    // taken. The size stays the same; only the capacity grows.
    if (utf8.capacity() - utf8.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        utf8.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
}

namespace {

template <class T>
using Records = XtreamListParser::Records<T>;

// Counts a skipped item; true for the list's first, whose reason is kept.
template <class T>
bool noteSkip(Records<T>& out, const QString& why)
{
    if (out.skipped++ != 0)
        return false;
    out.firstSkip = why;
    return true;
}

// The items of a list, in order, on this thread: the reference for every other way of reading it.
template <class T>
Records<T> readInOrder(const QByteArray& utf8)
{
    constexpr const char* kind = record_readers::kindName<T>();
    Records<T> out;
    try {
        od::parser parser;
        od::document doc = parser.iterate(utf8.constData(), size_t(utf8.size()), size_t(utf8.capacity()));
        OnDemandFields fields;
        // count_elements rewinds the array when done, so the loop still starts at the first item.
        od::array list = doc.get_array();
        // Counting walks the structure only; it spares growing a list of 150,000 records.
        out.records.reserve(qsizetype(size_t(list.count_elements())));
        // Needs the reserve above for the buffer's address and size, and comes before the first
        // record is written to it.
        memory_hint::largePages(out.records.data(), size_t(out.records.capacity()) * sizeof(T));
        for (auto element : list) {
            od::value item = element.value();
            ++out.total;
            const OnDemandFields::Kind type = OnDemandFields::kindOf(item);
            if (type == OnDemandFields::Kind::Object) {
                fields.load(item.get_object(), doc, kind);
                // A failed read here means valid JSON with unusable fields: it costs this one
                // item, while a simdjson error ends the whole list.
                ReadResult<T> r = record_readers::read<T>(fields);
                if (r)
                    out.records.append(std::move(r).value());
                else
                    noteSkip(out, r.error());
                continue;
            }
            fields.loadNotObject(type, kind);
            noteSkip(out, fields.error());
            fields.skip(item);
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson::simdjson_error& e) {
        // Drops the records and counts gathered so far, so an error never comes with half a list.
        out = Records<T>();
        out.error = QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what()));
    }
    return out;
}

// One thread's run of a list's objects.
template <class T>
struct Part {
    Records<T> read;
    qsizetype firstSkipAt = -1; // the item's place in the whole list
    bool failed = false;
};

// The view points into the body itself, not into a parser's buffer, so it outlives the parser that
// found it. The index counts all items, objects or not.
struct ObjectAt {
    qsizetype index = 0;
    std::string_view json;
};

// Each object read on its own, from its bytes inside the padded body.
template <class T>
void readObjects(const QByteArray& utf8, const ObjectAt* from, const ObjectAt* to, Part<T>& part)
{
    constexpr const char* kind = record_readers::kindName<T>();
    // An object's spare room runs from its own start to the end of the buffer, the items after it
    // serving as padding. At offset 100 in a buffer of 1064 bytes, the parser is told 964.
    const char* bodyEnd = utf8.constData() + utf8.capacity();
    try {
        // A parser holds one document's state, so each thread has its own, reused from object to
        // object.
        od::parser parser;
        OnDemandFields fields;
        part.read.records.reserve(to - from);
        for (const ObjectAt* o = from; o != to; ++o) {
            od::document doc = parser.iterate(o->json.data(), o->json.size(), size_t(bodyEnd - o->json.data()));
            fields.load(doc.get_object(), doc, kind);
            ReadResult<T> r = record_readers::read<T>(fields);
            if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
                throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
            if (r)
                part.read.records.append(std::move(r).value());
            else if (noteSkip(part.read, r.error()))
                part.firstSkipAt = o->index;
        }
    } catch (...) {
        // Read again in order, on the caller's thread, where whatever this was reaches the caller.
        part.failed = true;
    }
}

// A long list read on several threads: this one finds where each item lies (the whole text's
// first stage, and a skip over each object), the others build the records of a run of objects
// each. The same records, counts and first skip as readInOrder; any fault in the text and the
// answer is left to readInOrder, whose error is the one to give.
template <class T>
std::optional<Records<T>> readInParts(const QByteArray& utf8)
{
    const int threads = read_in_parts::partsFor(utf8.size());
    if (threads < 2)
        return std::nullopt;
    constexpr const char* kind = record_readers::kindName<T>();
    Records<T> out;
    std::vector<ObjectAt> objects;
    qsizetype firstOtherAt = -1;
    try {
        od::parser parser;
        od::document doc = parser.iterate(utf8.constData(), size_t(utf8.size()), size_t(utf8.capacity()));
        OnDemandFields fields;
        od::array list = doc.get_array();
        objects.reserve(size_t(list.count_elements()));
        for (auto element : list) {
            od::value item = element.value();
            // Objects and other items share one numbering, which later lets skips found on
            // different threads be put in order.
            const qsizetype index = out.total++;
            const OnDemandFields::Kind type = OnDemandFields::kindOf(item);
            if (type == OnDemandFields::Kind::Object) {
                od::object object = item.get_object();
                // raw_json steps over the object by its brackets without checking what is inside;
                // readObjects does that check.
                objects.push_back(ObjectAt{index, object.raw_json()});
                continue;
            }
            fields.loadNotObject(type, kind);
            if (noteSkip(out, fields.error()))
                firstOtherAt = index;
            fields.skip(item);
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return std::nullopt;
    } catch (const simdjson::simdjson_error&) {
        return std::nullopt;
    }

    std::vector<Part<T>> parts(static_cast<size_t>(threads));
    // Rounded up so that no object is left over: 10 objects in 4 parts make runs of 3, 3, 3 and 1.
    // With 5 objects the runs are 2, 2, 1 and none, and the limits below keep the last start at 5
    // instead of 6.
    const size_t per = (objects.size() + parts.size() - 1) / parts.size();
    read_in_parts::runEach(parts.size(), [&](size_t i) {
        const size_t b = std::min(objects.size(), i * per), e = std::min(objects.size(), b + per);
        readObjects<T>(utf8, objects.data() + b, objects.data() + e, parts[i]);
    });

    // Starts from the first item that was no object, whose reason is already in out. If that was
    // item 7 and the parts report 3 and 9, item 3 takes over and 9 changes nothing.
    qsizetype firstSkipAt = firstOtherAt;
    qsizetype size = 0;
    for (const Part<T>& part : parts) {
        if (part.failed)
            return std::nullopt;
        size += part.read.records.size();
    }
    out.records.reserve(size);
    memory_hint::largePages(out.records.data(), size_t(out.records.capacity()) * sizeof(T));
    // The runs are consecutive, so joining the parts by number restores the list's order.
    for (Part<T>& part : parts) {
        out.records.append(std::move(part.read.records));
        out.skipped += part.read.skipped;
        if (part.firstSkipAt >= 0 && (firstSkipAt < 0 || part.firstSkipAt < firstSkipAt)) {
            firstSkipAt = part.firstSkipAt;
            out.firstSkip = part.read.firstSkip;
        }
    }
    return out;
}

} // namespace

// Takes the body by value, so padding does not touch the caller's array.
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
    pad(utf8);
    // Empty for a body not worth splitting as well as for any fault; in both cases the body is
    // read again from the start.
    std::optional<Records<T>> parts = readInParts<T>(utf8);
    out = parts ? std::move(*parts) : readInOrder<T>(utf8);
    if (out.error.isEmpty() && out.skipped)
        reportSkipped(out.skipped, out.total);
    return out;
}

// The template's body is visible only here, so each record type needs a line of its own or callers
// fail to link.
template XtreamListParser::Records<Category> XtreamListParser::readList<Category>(QByteArray);
template XtreamListParser::Records<LiveStream> XtreamListParser::readList<LiveStream>(QByteArray);
template XtreamListParser::Records<VodStream> XtreamListParser::readList<VodStream>(QByteArray);
template XtreamListParser::Records<SeriesInfo> XtreamListParser::readList<SeriesInfo>(QByteArray);
