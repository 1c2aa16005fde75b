/*
 * Builds a made-up provider catalogue from nothing but list sizes and entry indexes: remainders of
 * the index choose words, countries, categories, years and ids, so an index gives the same entry
 * wherever it shows up. answer() checks the path and the account, then hands over to one builder,
 * which walks the indexes and returns JSON or playlist text. The builders share the name and id
 * methods, because a client joins lists, details and playlist by them. The object holds only its
 * sizes and the image base, which must be set before the first answer that should carry it.
 */
#include "demo_catalogue.h"

#include <QStringList>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// Cycles through a list of any length, so callers pass a raw index without knowing the size: with
// the 8 countries, 10 gives entry 2. i must not be negative, since a negative remainder would turn
// into a huge size_t.
template <typename T, size_t N>
const T& pick(const T (&list)[N], qint64 i)
{
    return list[size_t(i % qint64(N))];
}

const char* const kCountries[] = {"FR", "UK", "AR", "DE", "US", "IT", "ES", "TR"};

// Styles real providers use for the country tag of a name.
QString tagged(const QString& country, const QString& name, int style)
{
    switch (style % 5) {
    case 0: return QStringLiteral("%1: %2").arg(country, name);
    case 1: return QStringLiteral("|%1| %2").arg(country, name);
    case 2: return QStringLiteral("[%1] %2").arg(country, name);
    case 3: return QStringLiteral("%1 - %2").arg(country, name);
    default: return name;
    }
}

const char* const kLiveWords[] = {"Info", "Sport",  "Cinéma", "Kids",     "Music",
                                  "Doc",  "Nature", "Comedy", "Histoire", "Auto"};
const char* const kQuality[] = {"HD", "FHD", "4K", "SD", "HEVC", ""};
const char* const kArabicLive[] = {"الجزيرة التجريبية", "قناة الأخبار", "رياضة", "أطفال", "دراما"};
const char* const kMovieWords[] = {"Le Voyage", "The Last",   "La Nuit", "Midnight",  "Les Ombres",
                                   "Silent",    "L'Étranger", "Neon",    "Le Retour", "Paper"};
const char* const kMovieNouns[] = {"Horizon", "Garden", "Express", "Sommeil", "River",
                                   "Château", "Signal", "Lune",    "Harbor",  "Été"};
const char* const kMovieTags[] = {"", " MULTI", " VOSTFR", "", " TRUEFRENCH", " 1080p", "", " SUB"};
const char* const kArabicMovies[] = {"فيلم الرحلة", "ليلة في القاهرة", "البحر الأزرق", "طريق الصحراء"};
const char* const kSeriesWords[] = {"Dark",     "Les Demoiselles", "Harbor", "Le Bureau",
                                    "Northern", "Les Revenants",   "Signal", "Ombres"};
const char* const kArabicSeries[] = {"مسلسل الحارة", "باب الشمس", "أيام الربيع"};
const char* const kGenres[] = {"Drama", "Comedy", "Thriller", "Documentary", "Animation", "Science-Fiction"};
const char* const kProgrammes[] = {"Journal",          "Météo",          "Le Grand Débat", "Sport Extra",
                                   "Cinéma de minuit", "Dessins animés", "الأخبار",        "Documentary Hour"};

// What panels do to names once a list is long: beyond the first thousand entries of a kind, some
// names carry stars, doubled or trailing blanks, HTML entities, capitals or extra quality marks.
constexpr int kPlainEntries = 1000;
const char* const kExtraQuality[] = {" (720p)", " 1080p", " UHD", " 4K HDR", " FHD+", " HEVC H.265"};

// Applies the quirks in a fixed order on top of each other; the divisors are different primes, so
// several can meet in one name. Index 1004 gets a star only (1004 % 13 = 3), index 1007 capitals
// only (1007 % 17 = 4).
QString quirky(QString name, int i)
{
    if (i < kPlainEntries)
        return name;
    if (i % 13 == 3)
        name.prepend(QStringLiteral("★ "));
    if (i % 17 == 4)
        name = name.toUpper();
    // Added after the capitals, so the entity keeps its lower-case spelling.
    if (i % 19 == 6)
        name += QStringLiteral(" &amp; Co");
    // Doubles the first blank, which is the one behind the star when the name has just been given
    // one. A name without a blank yields -1 and stays as it is.
    if (const qsizetype blank = name.indexOf(QLatin1Char(' ')); i % 23 == 9 && blank >= 0)
        name.insert(blank, QLatin1Char(' '));
    if (i % 29 == 11)
        name += QLatin1String(pick(kExtraQuality, i / 29));
    if (i % 31 == 2)
        name += QLatin1Char(' ');
    return name;
}

// Writes the array text piece by piece instead of building one json tree, so only a single entry
// is held as an object at a time, even for half a million. The callback fills j, or leaves it
// empty to drop that entry; this is how the category filters work.
QByteArray dumpArray(int count, const std::function<void(int, json&)>& item)
{
    QByteArray out;
    out.reserve(count * 200);
    out.append('[');
    json j;
    for (int i = 0; i < count; ++i) {
        // A fresh object each round keeps one entry's keys from leaking into the next and makes an
        // untouched j count as empty.
        j = json::object();
        item(i, j);
        if (j.empty())
            continue;
        // Tests what was written, not i: the first entries may have been dropped, and a comma
        // straight after the bracket would be invalid JSON.
        if (out.size() > 1)
            out.append(',');
        out.append(QByteArray::fromStdString(j.dump()));
    }
    out.append(']');
    return out;
}

std::string s(const QString& q) { return q.toStdString(); }

} // namespace

DemoCatalogue::DemoCatalogue(DemoSize size) : size_(size) {}

// Paths are appended as "/img/...", so the base should come without a closing slash.
void DemoCatalogue::setImageBase(const QString& base) { img_ = base.toStdString(); }

// The lower bound of 1 matters even for an empty catalogue: the category of an index is a
// remainder by this count. The default 60 channels give 60 / 8 = 7 categories; 300000 stop at 120.
int DemoCatalogue::liveCategoryCount() const { return std::clamp(size_.live / 8, 1, 120); }
int DemoCatalogue::vodCategoryCount() const { return std::clamp(size_.movies / 15, 1, 200); }
int DemoCatalogue::seriesCategoryCount() const { return std::clamp(size_.series / 4, 1, 80); }
int DemoCatalogue::seasonsOf(int i) { return 1 + i % 3; }
int DemoCatalogue::episodesPerSeason(int i) { return 3 + i % 4; }

// Gives each series a block of 100 ids and each season 30 of them, so ids stay unique while a show
// has at most three seasons of at most 30 episodes. Series 4, season 2, episode 3 is 1000000 + 400
// + 30 + 3 = 1000433.
qint64 DemoCatalogue::episodeId(int seriesIndex, int season, int episode)
{
    return 1000000 + qint64(seriesIndex) * 100 + (season - 1) * 30 + episode;
}

// The name carries no number, and 8 countries with 10 words repeat after 40 categories: c = 40 is
// "|FR| Info" again, like c = 0. Only the category id tells them apart.
QString DemoCatalogue::liveCategoryName(int c) const
{
    return QStringLiteral("|%1| %2").arg(QLatin1String(pick(kCountries, c)), QString::fromUtf8(pick(kLiveWords, c)));
}

// The remainder test has to match isArabicMovie(), which decides by it which films get Arabic
// titles.
QString DemoCatalogue::vodCategoryName(int c) const
{
    return c % 4 == 3 ? QStringLiteral("|AR| أفلام عربية %1").arg(c)
                      : QStringLiteral("|%1| %2 %3")
                            .arg(QLatin1String(pick(kCountries, c)), QString::fromUtf8(pick(kGenres, c)))
                            .arg(c + 1);
}

QString DemoCatalogue::seriesCategoryName(int c) const
{
    return QStringLiteral("|%1| Séries %2").arg(QLatin1String(pick(kCountries, c + 1))).arg(c + 1);
}

// Index 8 in the default size: category 8 % 7 = 1, so UK; word (8 + 1) % 10 is "Auto", quality 8 %
// 6 is "4K", and style 3 makes it "UK - Auto 9 4K". The number i + 1 tells apart channels whose
// words repeat.
QString DemoCatalogue::liveName(int i) const
{
    const int c = liveCategoryOfIndex(i);
    const QString country = QLatin1String(pick(kCountries, c));
    QString base = country == QLatin1String("AR")
                       ? QStringLiteral("%1 %2").arg(QString::fromUtf8(pick(kArabicLive, i))).arg(i + 1)
                       : QStringLiteral("%1 %2").arg(QString::fromUtf8(pick(kLiveWords, i + c))).arg(i + 1);
    // Panels head a run of channels with a separator entry that plays nothing of note.
    if (i >= kPlainEntries && i % 211 == 7)
        return QStringLiteral("##### %1 %2 #####").arg(country, QString::fromUtf8(pick(kLiveWords, i + c)).toUpper());
    const QString q = QLatin1String(pick(kQuality, i));
    if (!q.isEmpty())
        base += QLatin1Char(' ') + q;
    return tagged(country, quirky(base, i), i);
}

// Follows from the category, and so from the catalogue's size: film 13 is Arabic among 150 films
// (10 categories, 13 % 10 = 3) but not among 120 (8 categories, 13 % 8 = 5).
bool DemoCatalogue::isArabicMovie(int i) const { return vodCategoryOfIndex(i) % 4 == 3; }

QString DemoCatalogue::movieTitle(int i) const
{
    if (isArabicMovie(i))
        return QStringLiteral("%1 %2").arg(QString::fromUtf8(pick(kArabicMovies, i))).arg(i + 1);
    QString title = QStringLiteral("%1 %2").arg(QString::fromUtf8(pick(kMovieWords, i)),
                                                QString::fromUtf8(pick(kMovieNouns, i / 10)));
    if (i % 17 == 5)
        title = QStringLiteral("The Good, the Bad and the %1").arg(QString::fromUtf8(pick(kMovieNouns, i)));
    return QStringLiteral("%1 %2").arg(title).arg(i + 1);
}

// Adds year and tags to the title, then applies the quirks to the whole, so capitals reach the
// tags too. Film 21 of the default size takes word 21 % 10 = 1 and noun 21 / 10 = 2: "The Last
// Express 22 (2022) 1080p".
QString DemoCatalogue::movieName(int i) const
{
    const QString tags = isArabicMovie(i) ? QString() : QString::fromUtf8(pick(kMovieTags, i));
    return quirky(QStringLiteral("%1 (%2)%3").arg(movieTitle(i)).arg(movieYear(i)).arg(tags), i);
}

QString DemoCatalogue::seriesTitle(int i) const
{
    const char* const* words = i % 5 == 4 ? kArabicSeries : kSeriesWords;
    const size_t count = i % 5 == 4 ? std::size(kArabicSeries) : std::size(kSeriesWords);
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(words[size_t(i) % count])).arg(i + 1);
}

QString DemoCatalogue::seriesName(int i) const
{
    // Arabic shows skip both tag and quirks, at any index; the test must agree with seriesTitle().
    if (i % 5 == 4)
        return seriesTitle(i);
    // With i % 5 == 4 gone, i + 1 gives styles 1 to 4, so no series carries the "FR: " form.
    // Series 0 is "|FR| Dark 1".
    return tagged(QLatin1String(pick(kCountries, i)), quirky(seriesTitle(i), i), i + 1);
}

QString DemoCatalogue::episodeTitle(int seriesIndex, int season, int episode) const
{
    return QStringLiteral("%1 - S%2E%3")
        .arg(seriesName(seriesIndex))
        .arg(season, 2, 10, QLatin1Char('0'))
        .arg(episode, 2, 10, QLatin1Char('0'));
}

// Ids are one-based and sent as strings; the stream lists write the same c + 1, which is how a
// client puts a stream in its category.
QByteArray DemoCatalogue::liveCategories() const
{
    return dumpArray(liveCategoryCount(), [&](int c, json& j) {
        j["category_id"] = std::to_string(c + 1);
        j["category_name"] = s(liveCategoryName(c));
        j["parent_id"] = 0;
    });
}

QByteArray DemoCatalogue::vodCategories() const
{
    return dumpArray(vodCategoryCount(), [&](int c, json& j) {
        j["category_id"] = std::to_string(c + 1);
        j["category_name"] = s(vodCategoryName(c));
        j["parent_id"] = 0;
    });
}

QByteArray DemoCatalogue::seriesCategories() const
{
    return dumpArray(seriesCategoryCount(), [&](int c, json& j) {
        j["category_id"] = std::to_string(c + 1);
        j["category_name"] = s(seriesCategoryName(c));
        j["parent_id"] = 0;
    });
}

QByteArray DemoCatalogue::liveStreams(const QString& categoryId) const
{
    return dumpArray(size_.live, [&](int i, json& j) {
        const int c = liveCategoryOfIndex(i);
        // Compared as text, so "01" or an unknown id matches nothing and yields "[]". Returning
        // here leaves j empty, and dumpArray() drops it.
        if (!categoryId.isEmpty() && categoryId != QString::number(c + 1))
            return;
        j["num"] = i + 1;
        j["name"] = s(liveName(i));
        j["stream_type"] = "live";
        j["stream_id"] = liveId(i);
        j["stream_icon"] = img_ + "/img/live/" + std::to_string(liveId(i)) + ".png";
        // The same form must appear as tvg-id in m3u() and as channel_id in shortEpg(), or guide
        // entries lose their channel.
        j["epg_channel_id"] = "demo" + std::to_string(liveId(i)) + ".example";
        j["added"] = "1700000000";
        j["is_adult"] = (c % 8 == 7 && i % 5 == 0) ? 1 : 0;
        j["category_id"] = std::to_string(c + 1);
        j["custom_sid"] = "";
        j["tv_archive"] = i % 6 == 0 ? 1 : 0;
        j["direct_source"] = "";
        j["tv_archive_duration"] = i % 6 == 0 ? "3" : "0";
    });
}

QByteArray DemoCatalogue::vodStreams(const QString& categoryId) const
{
    return dumpArray(size_.movies, [&](int i, json& j) {
        const int c = vodCategoryOfIndex(i);
        if (!categoryId.isEmpty() && categoryId != QString::number(c + 1))
            return;
        // Runs from 1.0 to 9.9, with one digit before the point, so three characters of the
        // printed number are enough below: film 1 has (37 % 90 + 10) / 10 = 4.7.
        const double rating = double((i * 37) % 90 + 10) / 10.0;
        j["num"] = i + 1;
        j["name"] = s(movieName(i));
        j["stream_type"] = "movie";
        j["stream_id"] = movieId(i);
        j["stream_icon"] = img_ + "/img/movie/" + std::to_string(movieId(i)) + ".png";
        // Every fourth rating is a JSON number and the rest are strings, so a reader must accept
        // both. Both arms are wrapped in json to give the conditional one type.
        j["rating"] = i % 4 == 0 ? json(rating) : json(std::to_string(rating).substr(0, 3));
        j["rating_5based"] = rating / 2;
        j["added"] = std::to_string(1700000000 - i * 3600);
        j["is_adult"] = 0;
        j["category_id"] = std::to_string(c + 1);
        j["container_extension"] = s(movieExtension(i));
        j["custom_sid"] = "";
        j["direct_source"] = "";
        if (i % 3 == 0)
            j["tmdb"] = std::to_string(10000 + i);
    });
}

QByteArray DemoCatalogue::seriesList(const QString& categoryId) const
{
    return dumpArray(size_.series, [&](int i, json& j) {
        const int c = seriesCategoryOfIndex(i);
        if (!categoryId.isEmpty() && categoryId != QString::number(c + 1))
            return;
        j["num"] = i + 1;
        j["name"] = s(seriesName(i));
        j["series_id"] = seriesId(i);
        j["cover"] = img_ + "/img/series/" + std::to_string(seriesId(i)) + ".png";
        j["plot"] = "A demo series, season after season of test patterns.";
        j["cast"] = "Alice Martin, Karim Haddad, Jeanne Dupont";
        j["director"] = "Demo Director";
        j["genre"] = pick(kGenres, i);
        j["releaseDate"] = std::to_string(seriesYear(i)) + "-0" + std::to_string(1 + i % 9) + "-15";
        j["last_modified"] = "1700000000";
        j["rating"] = std::to_string(5 + i % 5);
        j["rating_5based"] = (5 + i % 5) / 2.0;
        j["backdrop_path"] = json::array({img_ + "/img/series/" + std::to_string(seriesId(i)) + ".png"});
        j["youtube_trailer"] = "";
        j["episode_run_time"] = "45";
        j["category_id"] = std::to_string(c + 1);
    });
}

QByteArray DemoCatalogue::seriesInfo(qint64 id) const
{
    // Undoes seriesId(). A series_id that is not a number arrives as 0 and so becomes -1, which
    // gets the empty answer with the usual keys.
    const int i = int(id - 1);
    if (i < 0 || i >= size_.series)
        return QByteArrayLiteral("{\"seasons\":[],\"info\":{},\"episodes\":[]}");
    json seasons = json::array();
    json episodes = json::object();
    for (int season = 1; season <= seasonsOf(i); ++season) {
        seasons.push_back({{"season_number", season}, {"name", "Season " + std::to_string(season)}});
        json list = json::array();
        for (int e = 1; e <= episodesPerSeason(i); ++e) {
            list.push_back({{"id", std::to_string(episodeId(i, season, e))},
                            {"episode_num", e},
                            {"title", s(episodeTitle(i, season, e))},
                            {"container_extension", "mkv"},
                            {"info",
                             {{"plot", "Episode " + std::to_string(e) + " of the demo."},
                              {"duration", "00:01:00"},
                              {"duration_secs", 60}}},
                            {"season", season}});
        }
        episodes[std::to_string(season)] = std::move(list);
    }
    json out = {{"seasons", seasons},
                {"info", {{"name", s(seriesName(i))}, {"cover", img_ + "/img/series/" + std::to_string(id) + ".png"}}},
                {"episodes", episodes}};
    return QByteArray::fromStdString(out.dump());
}

QByteArray DemoCatalogue::shortEpg(qint64 streamId, int limit, qint64 nowSecs) const
{
    json listings = json::array();
    // Half-hour slots aligned to the clock, the current one first.
    const qint64 slot = 1800;
    const qint64 first = nowSecs - nowSecs % slot;
    // A missing limit reaches this as 0 and gives an empty list.
    for (int k = 0; k < std::max(0, limit); ++k) {
        const qint64 start = first + k * slot;
        // Chosen by the absolute slot number, so a programme keeps its title when asked for again
        // later. The text goes out in base64, as does the description.
        const QByteArray title = QString::fromUtf8(pick(kProgrammes, streamId + start / slot)).toUtf8();
        const QByteArray desc =
            QStringLiteral("Programme %1 on channel %2.").arg(start / slot % 1000).arg(streamId).toUtf8();
        listings.push_back({{"id", std::to_string(streamId * 1000 + k)},
                            {"epg_id", std::to_string(streamId)},
                            {"title", title.toBase64().toStdString()},
                            {"lang", "fr"},
                            {"start", "1970-01-01 00:00:00"},
                            {"end", "1970-01-01 00:30:00"},
                            {"description", desc.toBase64().toStdString()},
                            {"channel_id", "demo" + std::to_string(streamId) + ".example"},
                            {"start_timestamp", std::to_string(start)},
                            {"stop_timestamp", std::to_string(start + slot)},
                            {"stream_id", std::to_string(streamId)}});
    }
    return QByteArray::fromStdString(json{{"epg_listings", listings}}.dump());
}

QByteArray DemoCatalogue::accountInfo(const QString& user, const QString& password, const QString& host, int port,
                                      qint64 nowSecs) const
{
    json out = {{"user_info",
                 {{"username", s(user)},
                  {"password", s(password)},
                  {"message", "Welcome to the Quendal demo provider"},
                  {"auth", 1},
                  {"status", "Active"},
                  {"exp_date", std::to_string(nowSecs + 365 * 86400)},
                  {"is_trial", "0"},
                  {"active_cons", "0"},
                  {"created_at", "1700000000"},
                  {"max_connections", "2"},
                  {"allowed_output_formats", json::array({"m3u8", "ts"})}}},
                {"server_info",
                 {{"url", s(host)},
                  {"port", std::to_string(port)},
                  {"https_port", ""},
                  {"server_protocol", "http"},
                  {"rtmp_port", ""},
                  {"timezone", "UTC"},
                  {"timestamp_now", nowSecs},
                  {"time_now", "1970-01-01 00:00:00"}}}};
    return QByteArray::fromStdString(out.dump());
}

QByteArray DemoCatalogue::m3u(const QString& baseUrl, const QString& user, const QString& password) const
{
    QByteArray out = "#EXTM3U\n";
    // 12 episodes is only a guess for the reservation when all are written; the loops below do not
    // use it.
    const int perShow = size_.m3uEpisodesPerShow > 0 ? size_.m3uEpisodesPerShow : 12;
    out.reserve((qsizetype(size_.live) + size_.movies + qsizetype(size_.series) * perShow) * 220);
    const QString creds = user + QLatin1Char('/') + password;
    auto entry = [&](const QString& id, const QString& logo, const QString& group, const QString& name,
                     const QString& url) {
        // One arg() call fills all the places in a single pass, so a percent sign in a name is not
        // taken for a place marker. Quotes are removed because they would end the tvg-name
        // attribute.
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"%1\" tvg-name=\"%2\" tvg-logo=\"%3\" group-title=\"%4\",%2\n%5\n")
                   .arg(id, QString(name).remove(QLatin1Char('"')), logo, group, url)
                   .toUtf8();
    };
    for (int i = 0; i < size_.live; ++i)
        entry(QStringLiteral("demo%1.example").arg(liveId(i)),
              (QString::fromStdString(img_) + QStringLiteral("/img/live/%1.png")).arg(liveId(i)),
              liveCategoryName(liveCategoryOfIndex(i)), liveName(i),
              QStringLiteral("%1/live/%2/%3.ts").arg(baseUrl, creds).arg(liveId(i)));
    for (int i = 0; i < size_.movies; ++i)
        entry(QString(), (QString::fromStdString(img_) + QStringLiteral("/img/movie/%1.png")).arg(movieId(i)),
              vodCategoryName(vodCategoryOfIndex(i)), movieName(i),
              QStringLiteral("%1/movie/%2/%3.%4").arg(baseUrl, creds).arg(movieId(i)).arg(movieExtension(i)));
    for (int i = 0; i < size_.series; ++i)
        for (int season = 1, written = 0; season <= seasonsOf(i); ++season)
            for (int e = 1; e <= episodesPerSeason(i); ++e) {
                // written belongs to the show, not the season: once the limit is reached, each
                // later season breaks at its first episode. With a limit of 1 only S01E01 is
                // written. The first test keeps it from counting when there is no limit.
                if (size_.m3uEpisodesPerShow > 0 && written++ >= size_.m3uEpisodesPerShow)
                    break;
                entry(QString(), (QString::fromStdString(img_) + QStringLiteral("/img/series/%1.png")).arg(seriesId(i)),
                      seriesCategoryName(seriesCategoryOfIndex(i)), episodeTitle(i, season, e),
                      QStringLiteral("%1/series/%2/%3.mkv").arg(baseUrl, creds).arg(episodeId(i, season, e)));
            }
    return out;
}

bool DemoCatalogue::answers(const QString& path)
{
    return path == QLatin1String("/get.php") || path == QLatin1String("/player_api.php");
}

std::optional<DemoCatalogue::Answer> DemoCatalogue::answer(const QString& path, const QUrlQuery& query,
                                                           const QString& user, const QString& password,
                                                           const QString& host, int port, qint64 now) const
{
    // Decoded, so credentials sent with percent-encoded characters still compare equal; a missing
    // parameter reads as empty.
    const auto q = [&](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    if (!answers(path))
        return std::nullopt;
    const bool playlist = path == QLatin1String("/get.php");
    const QByteArray json = "application/json";
    // The two endpoints refuse differently: the playlist with status 401, the API with 200 and
    // auth 0, so an API client has to read the body.
    if (q("username") != user || q("password") != password) {
        if (playlist)
            return Answer{401, "text/plain", "Unauthorized"};
        return Answer{200, json, R"({"user_info":{"auth":0}})"};
    }
    const QString base = QStringLiteral("http://%1:%2").arg(host).arg(port);
    if (playlist)
        return Answer{200, "audio/x-mpegurl", m3u(base, user, password)};

    const QString action = q("action");
    const QString category = q("category_id");
    if (action.isEmpty())
        return Answer{200, json, accountInfo(user, password, host, port, now)};
    if (action == QLatin1String("get_live_categories"))
        return Answer{200, json, liveCategories()};
    if (action == QLatin1String("get_vod_categories"))
        return Answer{200, json, vodCategories()};
    if (action == QLatin1String("get_series_categories"))
        return Answer{200, json, seriesCategories()};
    if (action == QLatin1String("get_live_streams"))
        return Answer{200, json, liveStreams(category)};
    if (action == QLatin1String("get_vod_streams"))
        return Answer{200, json, vodStreams(category)};
    if (action == QLatin1String("get_series"))
        return Answer{200, json, seriesList(category)};
    if (action == QLatin1String("get_series_info"))
        return Answer{200, json, seriesInfo(q("series_id").toLongLong())};
    if (action == QLatin1String("get_short_epg"))
        return Answer{200, json, shortEpg(q("stream_id").toLongLong(), q("limit").toInt(), now)};
    return Answer{200, json, "[]"};
}
