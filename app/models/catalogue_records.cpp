/*
 * Converts catalogue records to and from JSON, and takes country tags and audio and subtitle marks
 * out of provider names. Each fromJson wraps its object in a ProviderFields; the templates of
 * record_readers then fill the record, except for Episode, which is read here. Those templates
 * call back parseCategoryName, parseStreamName and nameMarks, so what a name implies is worked out
 * on reading. toJson therefore leaves those derived fields out.
 */
#include "catalogue_records.h"

#include "case_marks.h"
#include "catalogue_record_readers.h"
#include "provider_fields.h"

using Json = nlohmann::ordered_json;

namespace {
// A tag between an opening and a closing sign ("|FR|", "[UK]"), an optional star sign, and the
// rest of the line: the leftmost match of
//   open ([A-Za-z0-9_]+) close WS* [✪☆★✯]? WS* ([^\n\r\u2028\u2029]+)
// with the regular expression's backtracking written out (it runs for every channel of lists of
// 100,000). Word characters are ASCII and white space is spelt out, as the pattern has them.
bool isTagWord(QChar c)
{
    // Accented letters are not word characters, so "|FRÉ|" is no tag.
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

bool isTagSpace(QChar c)
{
    // Line ends count as blanks here, so a name may start on the line after its tag: "|FR|", a
    // line feed and "TF1" still give "TF1".
    const char16_t u = c.unicode();
    return u == '\t' || u == '\n' || u == 0x0B || u == '\f' || u == '\r' || u == ' ' || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 ||
           u == 0xFEFF;
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029;
}

bool isStar(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x272A || u == 0x2606 || u == 0x2605 || u == 0x272F;
}

// Tries each opening sign from the left; text before the tag that matches is dropped. For "|FR| ★
// TF1" the steps are i = 0, k = 3, p = 4, a = 5 (the star) and rest = 7, which gives ("FR",
// "TF1").
NameTag splitTag(const QString& raw, bool (*opens)(QChar), bool (*closes)(QChar))
{
    const qsizetype n = raw.size();
    auto skipSpace = [&](qsizetype i) {
        while (i < n && isTagSpace(raw[i]))
            ++i;
        return i;
    };
    auto usable = [&](qsizetype i) { return i < n && !isLineEnd(raw[i]); };
    for (qsizetype i = 0; i < n; ++i) {
        // The sign that ends a failed try can open the next one: in "|A+|FR| X" the try at 0 stops
        // at "+", and the one at 3 finds "FR".
        if (!opens(raw[i]))
            continue;
        qsizetype k = i + 1;
        while (k < n && isTagWord(raw[k]))
            ++k;
        // A shorter word would leave a word character where the closing sign must stand.
        if (k == i + 1 || k >= n || !closes(raw[k]))
            continue;
        const qsizetype p = k + 1;
        const qsizetype a = skipSpace(p);
        qsizetype rest = -1;
        if (a < n && isStar(raw[a])) {
            // The blanks after the star give characters back until the rest can start; failing
            // that the star itself starts it.
            for (qsizetype pos = skipSpace(a + 1); pos > a && rest < 0; --pos)
                if (usable(pos))
                    rest = pos;
            // With nothing after the star, the star is the name: "|FR|★" gives ("FR", "★").
            if (rest < 0)
                rest = a;
        } else if (usable(a)) {
            rest = a;
        } else {
            // Here a equals n, since a line end would have been skipped as a blank. Stepping back
            // to a blank still accepts the tag, with a name that trims to nothing: "|FR| " gives
            // ("FR", "").
            for (qsizetype pos = a - 1; pos >= p && rest < 0; --pos)
                if (usable(pos))
                    rest = pos;
        }
        // A bare "|FR|" has no rest, so the search goes on; if no later tag matches, the whole
        // text becomes the name.
        if (rest < 0)
            continue;
        // The name stops at the first line end, so later lines of the raw name are dropped.
        qsizetype end = rest;
        while (end < n && !isLineEnd(raw[end]))
            ++end;
        return {raw.sliced(i + 1, k - i - 1), raw.sliced(rest, end - rest).trimmed()};
    }
    return {QString(), raw.trimmed()};
}

// Brackets open no category tag: "[UK] News" keeps its full text as the name and has an empty
// country.
bool isBar(QChar c) { return c == QLatin1Char('|'); }
bool opensStreamTag(QChar c) { return c == QLatin1Char('|') || c == QLatin1Char('['); }
bool closesStreamTag(QChar c) { return c == QLatin1Char('|') || c == QLatin1Char(']'); }

Json str(const QString& s) { return JsonFields::str(s); }
// Null keeps the key in the object, and the readers take null like an absent key.
Json optStr(const std::optional<QString>& s) { return s ? str(*s) : Json(nullptr); }
} // namespace

NameTag Category::parseCategoryName(const QString& rawName) { return splitTag(rawName, isBar, isBar); }

NameTag LiveStream::parseStreamName(const QString& rawName)
{
    return splitTag(rawName, opensStreamTag, closesStreamTag);
}

ReadResult<Category> Category::fromJson(const Json& json)
{
    ProviderFields f(json, record_readers::kindName<Category>());
    return record_readers::category(f);
}

// country and name are not written; the reader splits them from category_name again.
Json Category::toJson() const
{
    return Json{{"category_id", str(id)}, {"category_name", str(rawName)}, {"parent_id", parentId}};
}

ReadResult<LiveStream> LiveStream::fromJson(const Json& json)
{
    ProviderFields f(json, record_readers::kindName<LiveStream>());
    return record_readers::liveStream(f);
}

// The flags go out as the numbers 1 and 0 because the reader tests them with isNumberOne.
Json LiveStream::toJson() const
{
    return Json{{"stream_id", streamId},           {"name", str(rawName)},
                {"stream_icon", str(streamIcon)},  {"epg_channel_id", str(epgChannelId)},
                {"category_id", str(categoryId)},  {"is_adult", isAdult ? 1 : 0},
                {"tv_archive", tvArchive ? 1 : 0}, {"tv_archive_duration", tvArchiveDuration}};
}

VodStream::NameMarks VodStream::nameMarks(const QString& name)
{
    // "MSUB" holds "SUB"; kept in the list because it is one of the marks providers use.
    const std::uint32_t held =
        case_marks::held(name, {u"MULTI", u"DUAL", u"TRUEFRENCH", u"VOST", u"SUB", u"MSUB"}, case_marks::Case::Upper);
    // Bit i stands for the i-th mark above, so adding or moving a mark means changing these masks
    // too. "Film MULTI VOSTFR" sets bits 0 and 3, held is 0b1001, and both flags are true.
    return {(held & 0b111) != 0, (held & 0b111000) != 0};
}

ReadResult<VodStream> VodStream::fromJson(const Json& json)
{
    ProviderFields f(json, record_readers::kindName<VodStream>());
    return record_readers::vodStream(f);
}

// multiAudio and hasSubtitles are not written; the reader works them out from the name.
Json VodStream::toJson() const
{
    return Json{{"stream_id", streamId},          {"name", str(name)},
                {"stream_icon", str(streamIcon)}, {"rating", str(rating)},
                {"category_id", str(categoryId)}, {"container_extension", str(containerExtension)},
                {"tmdb", optStr(tmdbId)},         {"trailer", optStr(trailer)},
                {"is_adult", isAdult ? 1 : 0}};
}

ReadResult<SeriesInfo> SeriesInfo::fromJson(const Json& json)
{
    ProviderFields f(json, record_readers::kindName<SeriesInfo>());
    return record_readers::seriesInfo(f);
}

// The date is written as release_date, the key the reader tries before releaseDate.
Json SeriesInfo::toJson() const
{
    // Started as an array so that an empty list is written as []; a default Json would be null.
    Json backdrops = Json::array();
    for (const QString& p : backdropPaths)
        backdrops.push_back(str(p));
    return Json{{"series_id", seriesId},
                {"name", str(name)},
                {"cover", str(cover)},
                {"plot", str(plot)},
                {"cast", str(cast)},
                {"director", str(director)},
                {"genre", str(genre)},
                {"release_date", str(releaseDate)},
                {"rating", str(rating)},
                {"category_id", str(categoryId)},
                {"backdrop_path", std::move(backdrops)},
                {"tmdb", optStr(tmdbId)},
                {"youtube_trailer", optStr(youtubeTrailer)}};
}

ReadResult<Episode> Episode::fromJson(const Json& json)
{
    ProviderFields f(json, "Episode");
    Episode e;
    e.id = f.textForm("id");
    e.episodeNum = f.integer("episode_num");
    e.title = f.text("title");
    e.containerExtension = f.text("container_extension", QStringLiteral("mp4"));
    // Without an info object, plot and duration stay empty. The nested object has its own reader,
    // which must be adopted before f.result closes the read.
    if (const Json* info = f.object("info")) {
        ProviderFields i(*info, "Episode info");
        e.plot = i.text("plot");
        e.duration = i.text("duration");
        f.adopt(i);
    }
    return f.result(std::move(e));
}

Json Episode::toJson() const
{
    // plot and duration go back under info, where fromJson looks for them.
    return Json{{"id", str(id)},
                {"episode_num", episodeNum},
                {"title", str(title)},
                {"container_extension", str(containerExtension)},
                {"info", Json{{"plot", str(plot)}, {"duration", str(duration)}}}};
}
