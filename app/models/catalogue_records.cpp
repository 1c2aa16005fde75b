#include "catalogue_records.h"

#include "json_fields.h"

#include <QRegularExpression>

using Json = nlohmann::ordered_json;

namespace {
// A tag between `open` and `close`, an optional star sign, and the rest of the line. Word
// characters are ASCII and white space is spelt out, so the meaning does not hang on engine
// options.
QRegularExpression tagPattern(const QString& open, const QString& close)
{
    const QString ws = QStringLiteral(
        "[\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]*");
    return QRegularExpression(open + QStringLiteral("([A-Za-z0-9_]+)") + close + ws +
                              QStringLiteral("[\\x{272A}\\x{2606}\\x{2605}\\x{272F}]?") + ws +
                              QStringLiteral("([^\\n\\r\\x{2028}\\x{2029}]+)"));
}

NameTag splitTag(const QRegularExpression& re, const QString& raw)
{
    const auto m = re.match(raw);
    if (!m.hasMatch())
        return {QString(), raw.trimmed()};
    return {m.captured(1), m.captured(2).trimmed()};
}

Json str(const QString& s) { return JsonFields::str(s); }
Json optStr(const std::optional<QString>& s) { return s ? str(*s) : Json(nullptr); }
} // namespace

NameTag Category::parseCategoryName(const QString& rawName)
{
    static const QRegularExpression re = tagPattern(QStringLiteral("\\|"), QStringLiteral("\\|"));
    return splitTag(re, rawName);
}

NameTag LiveStream::parseStreamName(const QString& rawName)
{
    static const QRegularExpression re = tagPattern(QStringLiteral("[|\\[]"), QStringLiteral("[|\\]]"));
    return splitTag(re, rawName);
}

ReadResult<Category> Category::fromJson(const Json& json)
{
    JsonFields f(json, "Category");
    Category c;
    c.id = f.textForm("category_id");
    c.rawName = f.text("category_name");
    c.parentId = f.integer("parent_id");
    auto tag = parseCategoryName(c.rawName);
    c.country = std::move(tag.country);
    c.name = std::move(tag.name);
    return f.result(std::move(c));
}

Json Category::toJson() const
{
    return Json{{"category_id", str(id)}, {"category_name", str(rawName)}, {"parent_id", parentId}};
}

ReadResult<LiveStream> LiveStream::fromJson(const Json& json)
{
    JsonFields f(json, "LiveStream");
    LiveStream s;
    s.streamId = f.integer("stream_id");
    s.rawName = f.text("name");
    s.streamIcon = f.text("stream_icon");
    s.epgChannelId = f.text("epg_channel_id");
    s.categoryId = f.textForm("category_id");
    s.isAdult = f.isNumberOne("is_adult");
    s.tvArchive = f.isNumberOne("tv_archive");
    s.tvArchiveDuration = f.wholeNumber("tv_archive_duration").value_or(0);
    auto tag = parseStreamName(s.rawName);
    s.country = std::move(tag.country);
    s.name = std::move(tag.name);
    return f.result(std::move(s));
}

Json LiveStream::toJson() const
{
    return Json{{"stream_id", streamId},
                {"name", str(rawName)},
                {"stream_icon", str(streamIcon)},
                {"epg_channel_id", str(epgChannelId)},
                {"category_id", str(categoryId)},
                {"is_adult", isAdult ? 1 : 0},
                {"tv_archive", tvArchive ? 1 : 0},
                {"tv_archive_duration", tvArchiveDuration}};
}

bool VodStream::nameHasMultiAudio(const QString& name)
{
    const QString up = name.toUpper();
    return up.contains(QLatin1String("MULTI")) || up.contains(QLatin1String("DUAL")) ||
           up.contains(QLatin1String("TRUEFRENCH"));
}

bool VodStream::nameHasSubtitles(const QString& name)
{
    // "MSUB" holds "SUB"; kept in the list because it is one of the marks providers use.
    const QString up = name.toUpper();
    return up.contains(QLatin1String("VOST")) || up.contains(QLatin1String("SUB")) || up.contains(QLatin1String("MSUB"));
}

ReadResult<VodStream> VodStream::fromJson(const Json& json)
{
    JsonFields f(json, "VodStream");
    VodStream v;
    v.streamId = f.integer("stream_id");
    v.name = f.text("name");
    v.streamIcon = f.text("stream_icon");
    v.rating = f.textForm("rating");
    v.categoryId = f.textForm("category_id");
    v.containerExtension = f.text("container_extension", QStringLiteral("mp4"));
    v.tmdbId = f.optionalTextForm("tmdb");
    v.trailer = f.optionalTextForm("trailer");
    v.isAdult = f.isNumberOne("is_adult");
    v.multiAudio = nameHasMultiAudio(v.name);
    v.hasSubtitles = nameHasSubtitles(v.name);
    return f.result(std::move(v));
}

Json VodStream::toJson() const
{
    return Json{{"stream_id", streamId},
                {"name", str(name)},
                {"stream_icon", str(streamIcon)},
                {"rating", str(rating)},
                {"category_id", str(categoryId)},
                {"container_extension", str(containerExtension)},
                {"tmdb", optStr(tmdbId)},
                {"trailer", optStr(trailer)},
                {"is_adult", isAdult ? 1 : 0}};
}

ReadResult<SeriesInfo> SeriesInfo::fromJson(const Json& json)
{
    JsonFields f(json, "SeriesInfo");
    SeriesInfo s;
    s.seriesId = f.integer("series_id");
    s.name = f.text("name");
    s.cover = f.text("cover");
    s.plot = f.text("plot");
    s.cast = f.text("cast");
    s.director = f.text("director");
    s.genre = f.text("genre");
    s.releaseDate = f.has("release_date") ? f.text("release_date") : f.text("releaseDate");
    s.rating = f.textForm("rating");
    s.categoryId = f.textForm("category_id");
    s.backdropPaths = f.textList("backdrop_path");
    s.tmdbId = f.optionalTextForm("tmdb");
    s.youtubeTrailer = f.optionalTextForm("youtube_trailer");
    return f.result(std::move(s));
}

Json SeriesInfo::toJson() const
{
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
    JsonFields f(json, "Episode");
    Episode e;
    e.id = f.textForm("id");
    e.episodeNum = f.integer("episode_num");
    e.title = f.text("title");
    e.containerExtension = f.text("container_extension", QStringLiteral("mp4"));
    if (const Json* info = f.object("info")) {
        JsonFields i(*info, "Episode info");
        e.plot = i.text("plot");
        e.duration = i.text("duration");
        f.adopt(i);
    }
    return f.result(std::move(e));
}

Json Episode::toJson() const
{
    return Json{{"id", str(id)},
                {"episode_num", episodeNum},
                {"title", str(title)},
                {"container_extension", str(containerExtension)},
                {"info", Json{{"plot", str(plot)}, {"duration", str(duration)}}}};
}
