// One object of the player API (or a list of them) through every record reader; a record read
// must come back the same from the JSON it writes.
#include "fuzz_input.h"

#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/json_fields.h"
#include "models/playlist_config.h"
#include "models/user_info.h"
#include "models/xtream_config.h"
#include "readers/json_depth.h"

using namespace fuzz_input;
using Json = nlohmann::ordered_json;

namespace {

// Reads the item, writes the record out and reads that again with the same reader. The two records
// are compared, not the two JSON texts, so the reader may drop or normalise input fields as long
// as a second pass changes nothing more. A refused item only has to carry an error.
template <class T, class Reader>
void roundTrip(const Json& item, Reader reader, const char* kind)
{
    const ReadResult<T> first = reader(item);
    check(first.ok() != !first.error().isEmpty(), "a read gives a record or an error", QString::fromLatin1(kind));
    if (!first)
        return;
    const Json written = first->toJson();
    const ReadResult<T> again = reader(written);
    // This has to come before the comparison: check aborts on a failed read, so `*again` below is
    // reached only when there is a record.
    check(again.ok(), "a written record reads back", QString::fromLatin1(kind) + QLatin1Char(' ') + again.error());
    check(*again == *first, "a written record reads back the same",
          QString::fromLatin1(kind) + QLatin1Char(' ') + QString::fromStdString(written.dump()));
}

// Gives the same item to each reader, whichever record it was meant to be. A mismatch is expected
// and harmless, since roundTrip returns once a reader refuses with an error.
void readOne(const Json& item)
{
    roundTrip<Category>(item, Category::fromJson, "Category");
    roundTrip<LiveStream>(item, LiveStream::fromJson, "LiveStream");
    roundTrip<VodStream>(item, VodStream::fromJson, "VodStream");
    roundTrip<SeriesInfo>(item, SeriesInfo::fromJson, "SeriesInfo");
    roundTrip<Episode>(item, Episode::fromJson, "Episode");
    roundTrip<EpgProgram>(item, EpgProgram::fromShortEpg, "EpgProgram");
    roundTrip<UserInfo>(item, UserInfo::fromJson, "UserInfo");
    roundTrip<XtreamConfig>(item, XtreamConfig::fromJson, "XtreamConfig");
    roundTrip<PlaylistConfig>(item, PlaylistConfig::fromJson, "PlaylistConfig");
    // The free-text fields through the helpers the readers use.
    for (const auto& [key, value] : item.items()) {
        // get_ref throws when the value is not a string, so other kinds are skipped first. A
        // document that is one bare string also gets here, because items() visits a primitive
        // once, as its own value.
        if (!value.is_string())
            continue;
        const QString t = QString::fromStdString(value.get_ref<const std::string&>());
        Category::parseCategoryName(t);
        LiveStream::parseStreamName(t);
        EpgProgram::decodeBase64(t);
        JsonFields::parseWhole(t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(data);
    // As the provider client does before it parses an answer.
    if (json_depth::exceeds(std::string_view(begin, size)))
        return 0;
    // The end is passed explicitly because the input has no terminating NUL. The last argument
    // turns exceptions off, so malformed text gives a discarded value, which is tested next.
    const Json doc = Json::parse(begin, begin + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    // Only the outer list is unwrapped: an element that is itself a list goes to the readers
    // whole, and an empty list reads nothing.
    if (doc.is_array()) {
        for (const Json& item : doc)
            readOne(item);
    } else {
        readOne(doc);
    }
    return 0;
}
