// The readers of the player API's list records, written once over any field source with the
// rules of ProviderFields (absent or null gives the default, a wrong type fails the read): the
// nlohmann reader of stored records and the on-demand reader of large provider lists share them.
#pragma once

#include "catalogue_records.h"

#include <type_traits>

namespace record_readers {

template <class Fields>
ReadResult<Category> category(Fields& f)
{
    Category c;
    c.id = f.textForm("category_id");
    c.rawName = f.text("category_name");
    c.parentId = f.integer("parent_id");
    auto tag = Category::parseCategoryName(c.rawName);
    c.country = std::move(tag.country);
    c.name = std::move(tag.name);
    return f.result(std::move(c));
}

template <class Fields>
ReadResult<LiveStream> liveStream(Fields& f)
{
    LiveStream s;
    s.streamId = f.integer("stream_id");
    s.rawName = f.text("name");
    s.streamIcon = f.text("stream_icon");
    s.epgChannelId = f.text("epg_channel_id");
    s.categoryId = f.textForm("category_id");
    s.isAdult = f.isNumberOne("is_adult");
    s.tvArchive = f.isNumberOne("tv_archive");
    s.tvArchiveDuration = f.wholeNumber("tv_archive_duration").value_or(0);
    auto tag = LiveStream::parseStreamName(s.rawName);
    s.country = std::move(tag.country);
    s.name = std::move(tag.name);
    return f.result(std::move(s));
}

template <class Fields>
ReadResult<VodStream> vodStream(Fields& f)
{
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
    const VodStream::NameMarks marks = VodStream::nameMarks(v.name);
    v.multiAudio = marks.multiAudio;
    v.hasSubtitles = marks.subtitles;
    return f.result(std::move(v));
}

template <class Fields>
ReadResult<SeriesInfo> seriesInfo(Fields& f)
{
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

// The reader of a record type, by type.
template <class T, class Fields>
ReadResult<T> read(Fields& f)
{
    if constexpr (std::is_same_v<T, Category>)
        return category(f);
    else if constexpr (std::is_same_v<T, LiveStream>)
        return liveStream(f);
    else if constexpr (std::is_same_v<T, VodStream>)
        return vodStream(f);
    else
        return seriesInfo(f);
}

// The kind named in a reader's errors.
template <class T>
constexpr const char* kindName()
{
    if constexpr (std::is_same_v<T, Category>)
        return "Category";
    else if constexpr (std::is_same_v<T, LiveStream>)
        return "LiveStream";
    else if constexpr (std::is_same_v<T, VodStream>)
        return "VodStream";
    else
        return "SeriesInfo";
}

} // namespace record_readers
