// A provider's list answer: the fast JSON reader of large lists, checked against the strict
// parser, then every record reader over what it accepted, as a catalogue sync does; the direct
// list readers must take the same records as the tree readers.
#include "fuzz_input.h"

#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/user_info.h"
#include "readers/json_depth.h"
#include "services/provider/xtream_list_parser.h"

using namespace fuzz_input;
using Json = nlohmann::ordered_json;

namespace {

template <class Reader>
void readAll(const nlohmann::ordered_json& list, Reader reader)
{
    for (const auto& item : list)
        if (item.is_object())
            (void)reader(item);
}

// The direct reader of a list kind agrees with parseList followed by T::fromJson.
template <class T>
void compareDirect(const QByteArray& text, const XtreamListParser::Parsed& tree)
{
    const auto direct = XtreamListParser::readList<T>(text);
    check(direct.error.isEmpty() == tree.error.isEmpty(), "the direct reader refuses what the tree reader does",
          direct.error + QStringLiteral(" / ") + tree.error);
    check(direct.notList == tree.notList, "the direct reader names the same type", direct.notList);
    if (!tree.error.isEmpty())
        return;
    QList<T> expected;
    for (const auto& item : tree.list)
        if (auto r = T::fromJson(item))
            expected.append(std::move(r).value());
    check(direct.total == qsizetype(tree.list.size()), "the direct reader counts every element");
    check(direct.records == expected, "the direct reader takes the same records");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = raw(data, size);
    const XtreamListParser::Parsed parsed = XtreamListParser::parseList(text);
    compareDirect<Category>(text, parsed);
    compareDirect<LiveStream>(text, parsed);
    compareDirect<VodStream>(text, parsed);
    compareDirect<SeriesInfo>(text, parsed);
    check(parsed.list.is_array(), "the list is always an array");
    const std::string_view whole(text.constData(), size_t(text.size()));
    if (!parsed.error.isEmpty() || !parsed.notList.isEmpty()) {
        check(parsed.list.empty(), "a refused answer gives no items");
        // The strict parser stops at a NUL byte and takes what precedes it; the fast one rightly not.
        if (!parsed.error.isEmpty() && !json_depth::exceeds(whole) && !text.contains('\0')) {
            const Json strict = Json::parse(whole, nullptr, false);
            check(strict.is_discarded(), "what the strict parser reads is not refused", parsed.error);
        }
        return 0;
    }
    // The fast reader reads what the strict one reads.
    const Json strict = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    check(!strict.is_discarded(), "an accepted list is JSON to the strict parser");
    check(strict == parsed.list, "the fast and the strict parser read the same values");
    // Every later copy or dump of a list recurses once per level.
    check(!json_depth::exceeds(whole), "an accepted list nests no deeper than the limit");
    readAll(parsed.list, Category::fromJson);
    readAll(parsed.list, LiveStream::fromJson);
    readAll(parsed.list, VodStream::fromJson);
    readAll(parsed.list, SeriesInfo::fromJson);
    readAll(parsed.list, Episode::fromJson);
    readAll(parsed.list, EpgProgram::fromShortEpg);
    readAll(parsed.list, UserInfo::fromJson);
    return 0;
}
