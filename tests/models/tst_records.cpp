/*
 * Checks how provider answers and stored playlists turn into records and back, and how play URLs,
 * name tags and programme times are derived. Provider lists have two readers: a tree of JSON
 * values passed item by item to fromJson, and readList, which goes from bytes to records. For the
 * four list kinds, single-record rows and whole-list rows run both and require the same records,
 * skipped items and skip texts. Captured and handmade answers come from the xtream folder of the
 * test data, and a file that cannot be opened ends the run.
 */
#include "models/catalogue_records.h"
#include "models/epg_program.h"
#include "models/playlist_config.h"
#include "models/record_list.h"
#include "models/user_info.h"
#include "models/xtream_config.h"

#include "base/app_log.h"
#include "services/provider/xtream_list_parser.h"

#include "test_home.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {
// Absent values get a text of their own, so a table row can tell a missing value from an empty
// one.
QString opt(const std::optional<QString>& v) { return v ? *v : QStringLiteral("<none>"); }
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// One overload per list kind lets the templates below turn any of the four into comparable text.
// Numbers become text too, since a row's expected value is a text.
QVariantMap mapOf(const Category& c)
{
    return QVariantMap{{"id", c.id},
                       {"rawName", c.rawName},
                       {"parentId", QString::number(c.parentId)},
                       {"country", c.country},
                       {"name", c.name}};
}

QVariantMap mapOf(const LiveStream& s)
{
    return QVariantMap{{"streamId", QString::number(s.streamId)},
                       {"rawName", s.rawName},
                       {"streamIcon", s.streamIcon},
                       {"epgChannelId", s.epgChannelId},
                       {"categoryId", s.categoryId},
                       {"isAdult", flag(s.isAdult)},
                       {"tvArchive", flag(s.tvArchive)},
                       {"tvArchiveDuration", QString::number(s.tvArchiveDuration)},
                       {"country", s.country},
                       {"name", s.name}};
}

// The map holds 10 of the 11 values that roundTrips gives this record, so a row here cannot check
// the one left out; compareReaders also compares whole records.
QVariantMap mapOf(const VodStream& v)
{
    return QVariantMap{{"streamId", QString::number(v.streamId)},
                       {"name", v.name},
                       {"rating", v.rating},
                       {"categoryId", v.categoryId},
                       {"containerExtension", v.containerExtension},
                       {"tmdbId", opt(v.tmdbId)},
                       {"trailer", opt(v.trailer)},
                       {"isAdult", flag(v.isAdult)},
                       {"multiAudio", flag(v.multiAudio)},
                       {"hasSubtitles", flag(v.hasSubtitles)}};
}

// Backdrops are joined with bars, so no path and a single empty path both show as an empty text. A
// test that must tell them apart has to look at the list itself.
QVariantMap mapOf(const SeriesInfo& s)
{
    return QVariantMap{{"seriesId", QString::number(s.seriesId)},
                       {"name", s.name},
                       {"releaseDate", s.releaseDate},
                       {"rating", s.rating},
                       {"categoryId", s.categoryId},
                       {"backdropPaths", s.backdropPaths.join(QLatin1Char('|'))},
                       {"tmdbId", opt(s.tmdbId)},
                       {"youtubeTrailer", opt(s.youtubeTrailer)}};
}

// One element of a provider list read by the list reader, without a tree: the fields of the
// record, or the reader's text for the skipped element.
template <class T>
QVariantMap viaListReader(const QString& json, QString* error)
{
    // The brackets make the single value a list of one, the shape readList takes.
    const auto read = XtreamListParser::readList<T>(QByteArray("[") + json.toUtf8() + "]");
    // Two failures are possible: text that breaks the whole list sets error, while an element that
    // is no valid record is skipped and leaves its reason in firstSkip. Both end with an empty
    // map.
    if (!read.error.isEmpty()) {
        *error = read.error;
        return {};
    }
    if (read.records.isEmpty()) {
        *error = read.firstSkip;
        return {};
    }
    return mapOf(read.records.first());
}

// The list kinds through the list reader; false for the other kinds.
bool fieldsViaListReader(const QString& kind, const QString& json, QVariantMap* fields, QString* error)
{
    if (kind == QLatin1String("Category"))
        *fields = viaListReader<Category>(json, error);
    else if (kind == QLatin1String("LiveStream"))
        *fields = viaListReader<LiveStream>(json, error);
    else if (kind == QLatin1String("VodStream"))
        *fields = viaListReader<VodStream>(json, error);
    else if (kind == QLatin1String("SeriesInfo"))
        *fields = viaListReader<SeriesInfo>(json, error);
    else
        return false;
    return true;
}

// Every field of a record as text, so one table can cover every reader.
QVariantMap fieldsOf(const QString& kind, const Json& json, QString* error)
{
    // On failure the error is handed out and the map stays empty; otherwise the record goes to the
    // kind's own mapping. The caller tells the two apart by error, which a success leaves
    // untouched.
    auto take = [&](const auto& r, auto&& toMap) -> QVariantMap {
        if (!r) {
            *error = r.error();
            return {};
        }
        return toMap(*r);
    };
    auto byMap = [](const auto& r) { return mapOf(r); };
    if (kind == QLatin1String("Category"))
        return take(Category::fromJson(json), byMap);
    if (kind == QLatin1String("LiveStream"))
        return take(LiveStream::fromJson(json), byMap);
    if (kind == QLatin1String("VodStream"))
        return take(VodStream::fromJson(json), byMap);
    if (kind == QLatin1String("SeriesInfo"))
        return take(SeriesInfo::fromJson(json), byMap);
    // This kind and those below have no mapOf and no list reader, so their mapping is written on
    // the spot.
    if (kind == QLatin1String("Episode"))
        return take(Episode::fromJson(json), [](const Episode& e) {
            return QVariantMap{{"id", e.id},       {"episodeNum", QString::number(e.episodeNum)},
                               {"title", e.title}, {"containerExtension", e.containerExtension},
                               {"plot", e.plot},   {"duration", e.duration}};
        });
    if (kind == QLatin1String("EpgProgram"))
        return take(EpgProgram::fromShortEpg(json), [](const EpgProgram& p) {
            return QVariantMap{{"id", p.id},
                               {"title", p.title},
                               {"description", p.description},
                               {"start", QString::number(p.start.toSecsSinceEpoch())},
                               {"end", QString::number(p.end.toSecsSinceEpoch())}};
        });
    if (kind == QLatin1String("UserInfo"))
        return take(UserInfo::fromJson(json), [](const UserInfo& u) {
            return QVariantMap{
                {"status", u.status},
                {"expDate", u.expDate ? QString::number(u.expDate->toSecsSinceEpoch()) : QStringLiteral("<none>")},
                {"maxConnections", QString::number(u.maxConnections)},
                {"activeConnections", QString::number(u.activeConnections)},
                {"isActive", flag(u.isActive())}};
        });
    if (kind == QLatin1String("XtreamConfig"))
        return take(XtreamConfig::fromJson(json), [](const XtreamConfig& c) {
            return QVariantMap{{"name", c.name},
                               {"server", c.server},
                               {"username", c.username},
                               {"password", c.password}};
        });
    if (kind == QLatin1String("PlaylistConfig"))
        return take(PlaylistConfig::fromJson(json), [](const PlaylistConfig& p) {
            return QVariantMap{{"id", p.id},
                               {"name", p.name},
                               {"server", p.config.server},
                               {"addedAt", QString::number(p.addedAt.toMSecsSinceEpoch())},
                               {"isActive", flag(p.isActive)},
                               {"enabled", flag(p.enabled)}};
        });
    // A mistyped kind in a row stops the whole run instead of passing with an empty map.
    qFatal("unknown kind");
}

Json loadJson(const QString& name)
{
    QFile f(testDataDir() + QStringLiteral("/xtream/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data");
    return Json::parse(f.readAll().toStdString());
}

// The same files as raw bytes, for the readers that must see the text as sent, blanks and escapes
// included.
QByteArray readTestFile(const char* name)
{
    QFile f(testDataDir() + QStringLiteral("/xtream/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data");
    return f.readAll();
}

// The list reader and the tree reader on the same bytes.
template <class T>
void compareReaders(const QByteArray& body)
{
    // The tree side is the reference: parseList gives JSON values, and the loop below runs
    // fromJson on them to build the records readList should give.
    const XtreamListParser::Parsed tree = XtreamListParser::parseList(body);
    const auto direct = XtreamListParser::readList<T>(body);
    // Here the fact of failing is compared, not the wording. A failed QCOMPARE marks the test as
    // failed but returns from this function alone, so a caller goes on with its next line.
    QCOMPARE(direct.error.isEmpty(), tree.error.isEmpty());
    QCOMPARE(direct.notList, tree.notList);
    if (!tree.error.isEmpty())
        return;
    QList<T> expected;
    // The post-increment in the loop makes its test true for the first bad item alone, so
    // firstSkip keeps the earliest reason while skipped goes on counting.
    qsizetype skipped = 0;
    QString firstSkip;
    for (const Json& item : tree.list) {
        auto r = T::fromJson(item);
        if (r)
            expected.append(*r);
        else if (skipped++ == 0)
            firstSkip = r.error();
    }
    QCOMPARE(direct.total, qsizetype(tree.list.size()));
    QCOMPARE(direct.skipped, skipped);
    QCOMPARE(direct.firstSkip, firstSkip);
    QCOMPARE(direct.records.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(mapOf(direct.records[i]), mapOf(expected[i]));
    // Equality of the records themselves can also catch a difference in values that mapOf leaves
    // out.
    QVERIFY(direct.records == expected);
}

// Reads every element of a provider list; answers the number read and the first error.
template <class T, class Reader>
std::pair<qsizetype, QString> readAll(const Json& list, Reader reader, QList<T>* out = nullptr)
{
    // Counts successes and goes on past a failure, so the answer can be checked against the list
    // size; out, when given, receives the good records in list order.
    qsizetype n = 0;
    QString firstError;
    for (const auto& item : list) {
        auto r = reader(item);
        if (r) {
            ++n;
            if (out)
                out->append(*r);
        } else if (firstError.isEmpty()) {
            firstError = r.error();
        }
    }
    return {n, firstError};
}
} // namespace

// Each slot ending in _data fills a table, and Qt Test calls the slot of the same name without
// that ending once per row. The class holds no members; the log and the clock, which are shared,
// are set up where they are used.
class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row's `expected` is the field's text, or "!" and text the error must contain.
    void readers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Takes the JSON as UTF-8 and the kind and field as Latin-1. Where a failure is expected
        // the field column stays empty, since readers() returns before it looks at it.
        auto row = [](const char* tag, const char* kind, const char* json, const char* field, const QString& expected) {
            QTest::newRow(tag) << QString::fromLatin1(kind) << QString::fromUtf8(json) << QString::fromLatin1(field)
                               << expected;
        };
        // Absent and null take the defaults.
        row("category absent id", "Category", "{}", "id", "");
        row("category null parent", "Category", R"({"parent_id":null})", "parentId", "0");
        row("live absent", "LiveStream", "{}", "streamId", "0");
        row("live null icon", "LiveStream", R"({"stream_icon":null})", "streamIcon", "");
        // null counts as absent here, so the extension becomes mp4 rather than an empty one.
        row("vod default extension", "VodStream", R"({"container_extension":null})", "containerExtension", "mp4");
        row("vod tmdb absent", "VodStream", "{}", "tmdbId", "<none>");
        row("series absent backdrops", "SeriesInfo", R"({"backdrop_path":null})", "backdropPaths", "");
        row("episode default extension", "Episode", "{}", "containerExtension", "mp4");
        row("episode info absent", "Episode", R"({"id":"1"})", "plot", "");
        // An empty list where an object belongs is taken as no info, while the text "x" in a row
        // further down fails.
        row("episode info empty list", "Episode", R"({"info":[]})", "plot", "");
        row("user max default", "UserInfo", R"({"user_info":{}})", "maxConnections", "1");
        row("playlist enabled default", "PlaylistConfig", R"({"id":"pl_1"})", "enabled", "true");
        row("playlist active default", "PlaylistConfig", R"({"id":"pl_1"})", "isActive", "false");
        row("playlist config absent", "PlaylistConfig", R"({"id":"pl_1"})", "server", "");
        // Wrong types fail with the kind and the field.
        row("live name number", "LiveStream", "{\"name\":5}", "", "!LiveStream: \"name\"");
        row("category name list", "Category", "{\"category_name\":[]}", "", "!Category: \"category_name\"");
        row("category parent junk", "Category", "{\"parent_id\":\"none\"}", "", "!Category: \"parent_id\"");
        row("vod id decimal", "VodStream", "{\"stream_id\":4.5}", "", "!VodStream: \"stream_id\"");
        row("series backdrop mixed", "SeriesInfo", "{\"backdrop_path\":[\"a\",1]}", "",
            "!SeriesInfo: \"backdrop_path\"");
        row("series backdrop object", "SeriesInfo", "{\"backdrop_path\":{\"a\":\"b\"}}", "",
            "!SeriesInfo: \"backdrop_path\"");
        row("episode num junk", "Episode", "{\"episode_num\":\"E1\"}", "", "!Episode: \"episode_num\"");
        // The error names the nested part, "Episode info", so the place of the wrong field stays
        // readable. Likewise a wrong server inside config is reported as XtreamConfig, not
        // PlaylistConfig.
        row("episode plot number", "Episode", "{\"info\":{\"plot\":3}}", "", "!Episode info: \"plot\"");
        row("episode info text", "Episode", "{\"info\":\"x\"}", "", "!Episode: \"info\"");
        row("user status number", "UserInfo", "{\"user_info\":{\"status\":1}}", "", "!UserInfo: \"status\"");
        row("user formats number", "UserInfo", "{\"allowed_output_formats\":5}", "",
            "!UserInfo: \"allowed_output_formats\"");
        row("user username number", "UserInfo", "{\"username\":7}", "", "!UserInfo: \"username\"");
        row("config password number", "XtreamConfig", "{\"password\":1234}", "", "!XtreamConfig: \"password\"");
        row("playlist added text", "PlaylistConfig", "{\"addedAt\":\"1\"}", "", "!PlaylistConfig: \"addedAt\"");
        row("playlist active text", "PlaylistConfig", "{\"isActive\":\"true\"}", "", "!PlaylistConfig: \"isActive\"");
        row("playlist config bad", "PlaylistConfig", "{\"config\":{\"server\":1}}", "", "!XtreamConfig: \"server\"");
        // The list reader gets this as [[1]], a list whose one element is a list; both readers
        // must refuse it with the same text.
        row("not an object", "LiveStream", "[1]", "", "!LiveStream: expected a JSON object");
        // An integer past 64 bits is a decimal number, as the reference decoder reads it: the field
        // rules decide, and the list around it stands.
        row("live id past 64 bits", "LiveStream", R"({"stream_id":18446744073709551616})", "",
            "!LiveStream: \"stream_id\" must be an integer, not a decimal number");
        // tmdb is kept as text whatever its type, so the oversized integer survives as the text of
        // its nearest double, with the low digits lost.
        row("vod tmdb past 64 bits", "VodStream", R"({"tmdb":-92233720368547758096})", "tmdbId",
            "-9.223372036854776e+19");
        row("unread field past 64 bits", "VodStream", R"({"name":"Dune","added":[18446744073709551616]})", "name",
            "Dune");
        // Panels send an id or a count as a number or as its digits, a list as "" when empty and
        // as its one text when it holds one, an object as "" when there is none.
        row("live id digits", "LiveStream", R"({"stream_id":"123"})", "streamId", "123");
        // Leading zeros are dropped and the digits are read in base ten: "0042" is 42, not an
        // octal number.
        row("vod id digits", "VodStream", R"({"stream_id":"0042"})", "streamId", "42");
        row("series id digits", "SeriesInfo", R"({"series_id":"12"})", "seriesId", "12");
        row("category parent digits", "Category", R"({"parent_id":"0"})", "parentId", "0");
        row("episode num digits", "Episode", R"({"episode_num":"3"})", "episodeNum", "3");
        // 9223372036854775807 is the largest signed 64-bit value and is kept; one more, in the
        // next row, fails as out of range instead of wrapping round.
        row("id digits at the 64-bit end", "LiveStream", R"({"stream_id":"9223372036854775807"})", "streamId",
            "9223372036854775807");
        row("id digits past 64 bits", "LiveStream", R"({"stream_id":"9223372036854775808"})", "",
            "!LiveStream: \"stream_id\" is out of range");
        // An empty text is no id: it fails as a wrong type, unlike an empty backdrop_path or info,
        // where it stands for nothing there.
        row("id empty text", "SeriesInfo", R"({"series_id":""})", "",
            "!SeriesInfo: \"series_id\" must be an integer, not a string");
        // A text counts as an id when it consists of digits alone. A sign, a blank or a point
        // fails it, even where a usual conversion would give a whole number, as for "4.0".
        row("id signed text", "LiveStream", R"({"stream_id":"-5"})", "", "!LiveStream: \"stream_id\"");
        row("id text with blanks", "VodStream", R"({"stream_id":" 5"})", "", "!VodStream: \"stream_id\"");
        row("id decimal text", "VodStream", R"({"stream_id":"4.0"})", "", "!VodStream: \"stream_id\"");
        // Escapes are undone before the digits are looked at, so the escaped forms of 1 and 2 give
        // 12.
        row("id escaped digits", "LiveStream", "{\"stream_id\":\"\\u0031\\u0032\"}", "streamId", "12");
        row("series backdrop empty text", "SeriesInfo", R"({"backdrop_path":""})", "backdropPaths", "");
        row("series backdrop one text", "SeriesInfo", R"({"backdrop_path":"http://i/b.jpg"})", "backdropPaths",
            "http://i/b.jpg");
        // A blank is still a text, so it counts as one path; the empty text alone means no path.
        row("series backdrop blank text", "SeriesInfo", R"({"backdrop_path":" "})", "backdropPaths", " ");
        row("episode info empty text", "Episode", R"({"info":"","title":"Pilot"})", "title", "Pilot");
        // An empty user_info sends the reader to the top level of the answer, where status is
        // found. The row with max_connections below rests on the same rule: it has no user_info at
        // all, and the count 2 is read from the top.
        row("user info empty text", "UserInfo", R"({"user_info":"","status":"Active"})", "isActive", "true");
        row("user formats one text", "UserInfo", R"({"user_info":{"status":"Active","allowed_output_formats":"m3u8"}})",
            "isActive", "true");
        row("user formats empty text", "UserInfo", R"({"allowed_output_formats":"","max_connections":"2"})",
            "maxConnections", "2");
        // Text forms where any value is taken.
        row("category id number", "Category", R"({"category_id":5})", "id", "5");
        row("vod rating decimal", "VodStream", R"({"rating":7.5})", "rating", "7.5");
        row("vod tmdb number", "VodStream", R"({"tmdb":603})", "tmdbId", "603");
        row("episode id number", "Episode", R"({"id":6912})", "id", "6912");
        row("archive days text", "LiveStream", R"({"tv_archive_duration":"7"})", "tvArchiveDuration", "7");
        row("archive days number", "LiveStream", R"({"tv_archive_duration":7})", "tvArchiveDuration", "7");
        // This count is forgiving: a decimal or the text "7d" gives 0 days and the record is kept,
        // where an id of that form would fail.
        row("archive days decimal", "LiveStream", R"({"tv_archive_duration":7.5})", "tvArchiveDuration", "0");
        row("archive days junk", "LiveStream", R"({"tv_archive_duration":"7d"})", "tvArchiveDuration", "0");
        // is_adult holds for the number 1; the text "1" is not taken as true, for channels and
        // films alike.
        row("adult number", "LiveStream", R"({"is_adult":1})", "isAdult", "true");
        row("adult text", "LiveStream", R"({"is_adult":"1"})", "isAdult", "false");
        row("archive flag", "LiveStream", R"({"tv_archive":1})", "tvArchive", "true");
        row("vod adult text", "VodStream", R"({"is_adult":"1"})", "isAdult", "false");
        row("max connections text", "UserInfo", R"({"user_info":{"max_connections":"3"}})", "maxConnections", "3");
        row("active cons junk", "UserInfo", R"({"active_cons":"x"})", "activeConnections", "0");
        // Zero, empty, null, junk and a time too far ahead all mean no expiry date, and none of
        // them fails the record.
        row("exp zero", "UserInfo", R"({"exp_date":"0"})", "expDate", "<none>");
        row("exp empty", "UserInfo", R"({"exp_date":""})", "expDate", "<none>");
        row("exp null", "UserInfo", R"({"exp_date":null})", "expDate", "<none>");
        row("exp junk", "UserInfo", R"({"exp_date":"abc"})", "expDate", "<none>");
        row("exp text", "UserInfo", R"({"exp_date":"1801763624"})", "expDate", "1801763624");
        row("exp absurd", "UserInfo", R"({"exp_date":"99999999999999999"})", "expDate", "<none>");
        row("user top level", "UserInfo", R"({"status":"Active"})", "isActive", "true");
        // The status is compared with its exact case, so "active" does not make the account
        // active.
        row("user status case", "UserInfo", R"({"status":"active"})", "isActive", "false");
        row("epg start text", "EpgProgram", R"({"start_timestamp":"1789344000"})", "start", "1789344000");
        row("epg start absent", "EpgProgram", "{}", "start", "0");
        // Unlike exp_date, a programme time out of range fails the record; an absent one, as in
        // the row above, reads as second 0.
        row("epg start absurd", "EpgProgram", "{\"stop_timestamp\":\"99999999999999999\"}", "",
            "!EpgProgram: \"stop_timestamp\"");
        // Titles may come as base64 or as plain text. One that cannot be decoded, or whose bytes
        // are not valid UTF-8, is kept as it was sent, as the next two rows show.
        row("epg title base64", "EpgProgram", R"({"title":"RURNIE11c2ljIE1peA=="})", "title", "EDM Music Mix");
        row("epg title plain", "EpgProgram", R"({"title":"News at 9"})", "title", "News at 9");
        row("epg title bad utf8", "EpgProgram", R"({"title":"/w=="})", "title", "/w==");
        row("epg title unicode", "EpgProgram", "{\"title\":\"w6k=\"}", "title", QStringLiteral("\u00e9"));
        // Names and flags derived from the name.
        row("series release alt", "SeriesInfo", R"({"releaseDate":"2020"})", "releaseDate", "2020");
        // release_date wins over releaseDate when both are set, but a null counts as absent and
        // lets the other spelling through.
        row("series release both", "SeriesInfo", R"({"release_date":"2021","releaseDate":"2020"})", "releaseDate",
            "2021");
        row("series release null", "SeriesInfo", R"({"release_date":null,"releaseDate":"2020"})", "releaseDate",
            "2020");
        row("vod multi sub", "VodStream", R"({"name":"Dune MULTI SUBFR"})", "multiAudio", "true");
        row("vod multi sub subs", "VodStream", R"({"name":"Dune MULTI SUBFR"})", "hasSubtitles", "true");
        // Marks are found inside words too: "Subway" holds SUB, so the film counts as having
        // subtitles.
        row("vod subway", "VodStream", R"({"name":"Subway"})", "hasSubtitles", "true");
        row("vod truefrench", "VodStream", R"({"name":"Film truefrench"})", "multiAudio", "true");
        row("vod plain", "VodStream", R"({"name":"Dune"})", "multiAudio", "false");
    }
    void readers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QString error;
        // The row text must be valid JSON, since parse throws otherwise; text that is broken as
        // JSON is covered by the list rows further down.
        const QVariantMap fields = fieldsOf(kind, Json::parse(json.toStdString()), &error);
        // The list reader that reads provider lists without a tree gives the same record, or
        // fails with the same text.
        QVariantMap listFields;
        QString listError;
        if (fieldsViaListReader(kind, json, &listFields, &listError)) {
            // Errors are compared in full here, also for rows whose expected text is just a part
            // of the message. When a read fails both maps are empty, so the second comparison
            // holds as well.
            QCOMPARE(listError, error);
            QCOMPARE(listFields, fields);
        }
        if (expected.startsWith(QLatin1Char('!'))) {
            QVERIFY2(!error.isEmpty(), "the read should have failed");
            QVERIFY2(error.contains(expected.mid(1)), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // value() of a name that is not in the map would give an empty text and match rows that
        // expect one, so the name is checked first.
        QVERIFY2(fields.contains(field), qPrintable(field));
        QCOMPARE(fields.value(field).toString(), expected);
    }

    void countryTags_data()
    {
        QTest::addColumn<bool>("category");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("name");
        QTest::newRow("bars and star") << false << QStringLiteral("|FR| \u2605 TF1") << "FR"
                                       << "TF1";
        QTest::newRow("brackets") << false << QStringLiteral("[UK]BBC One") << "UK"
                                  << "BBC One";
        QTest::newRow("none") << false << QStringLiteral(" TF1 ") << ""
                              << "TF1";
        // The tag may stand inside the name; what comes before it is lost, so "News" is gone from
        // the result.
        QTest::newRow("tag inside") << false << QStringLiteral("News [HD] East") << "HD"
                                    << "East";
        // With no text after the tag there is no split, and the trimmed whole is the name.
        QTest::newRow("tag at end") << false << QStringLiteral("Movies [HD]") << ""
                                    << "Movies [HD]";
        QTest::newRow("mixed delimiters") << false << QStringLiteral("|AR] \u272a beIN") << "AR"
                                          << "beIN";
        // One star is dropped and no more: the second becomes the first character of the name.
        QTest::newRow("two stars") << false << QStringLiteral("|FR| \u2605\u2605 TF1") << "FR"
                                   << QStringLiteral("\u2605 TF1");
        QTest::newRow("non-ascii word") << false << QStringLiteral("|\u00c9T| Canal") << ""
                                        << QStringLiteral("|\u00c9T| Canal");
        // A lone bar with blanks beside it is no tag: the word must touch a sign on both sides.
        QTest::newRow("real provider bars") << false << QStringLiteral("UK | ITV be") << ""
                                            << "UK | ITV be";
        QTest::newRow("category bars") << true << QStringLiteral("|AR| Sport") << "AR"
                                       << "Sport";
        // Categories know bars alone, so a bracketed tag stays in the name, while the same form
        // splits a channel name.
        QTest::newRow("category brackets") << true << QStringLiteral("[AR] Sport") << ""
                                           << "[AR] Sport";
    }
    void countryTags()
    {
        QFETCH(bool, category);
        QFETCH(QString, raw);
        QFETCH(QString, country);
        QFETCH(QString, name);
        const NameTag tag = category ? Category::parseCategoryName(raw) : LiveStream::parseStreamName(raw);
        QCOMPARE(tag.country, country);
        QCOMPARE(tag.name, name);
    }

    // The hand-written tag split against the pattern it stands for, on many short names made of
    // the characters that matter to it (signs, word characters, blanks, line ends, stars).
    void tagSplitMatchesPattern()
    {
        auto pattern = [](const QString& open, const QString& close) {
            const QString ws = QStringLiteral(
                "[\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]*");
            // A word between signs, blanks, at most one star, blanks, then the name up to the
            // first line end. The name needs one character, so matching gives the star back if
            // nothing follows: "|FR| ★" yields the name "★", and the hand-written split has to do
            // likewise.
            return QRegularExpression(open + QStringLiteral("([A-Za-z0-9_]+)") + close + ws +
                                      QStringLiteral("[\\x{272A}\\x{2606}\\x{2605}\\x{272F}]?") + ws +
                                      QStringLiteral("([^\\n\\r\\x{2028}\\x{2029}]+)"));
        };
        const QRegularExpression streamRe = pattern(QStringLiteral("[|\\[]"), QStringLiteral("[|\\]]"));
        const QRegularExpression categoryRe = pattern(QStringLiteral("\\|"), QStringLiteral("\\|"));
        // A match may start anywhere in the name. Without one the country is empty and the name is
        // the trimmed raw text.
        auto expected = [](const QRegularExpression& re, const QString& raw) {
            const auto m = re.match(raw);
            return m.hasMatch() ? NameTag{m.captured(1), m.captured(2).trimmed()} : NameTag{QString(), raw.trimmed()};
        };
        const QString alphabet = QStringLiteral("|[]|Fr9_ x\t\n\r\u00a0\u2028\u2029\ufeff\u2605\u272a\u00e9-:");
        quint32 state = 12345; // a fixed sequence, the same at every run
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few steps, so they are shifted
            // out. The unsigned multiplication above wraps round by definition.
            return state >> 8;
        };
        // Lengths run from 0 to 10, so the empty name is tried too.
        for (int round = 0; round < 40000; ++round) {
            QString raw;
            const int len = int(next() % 11);
            for (int i = 0; i < len; ++i)
                raw += alphabet[qsizetype(next() % quint32(alphabet.size()))];
            const NameTag live = LiveStream::parseStreamName(raw), liveWant = expected(streamRe, raw);
            const NameTag cat = Category::parseCategoryName(raw), catWant = expected(categoryRe, raw);
            if (live.country != liveWant.country || live.name != liveWant.name || cat.country != catWant.country ||
                cat.name != catWant.name)
                QFAIL(qPrintable(QStringLiteral("differs on \"%1\"").arg(raw.toHtmlEscaped())));
        }
    }

    void roundTrips()
    {
        // Country and name agree with the raw name, as they would after parsing "|FR| TF1". If
        // they did not, a reader that derives them afresh could not give an equal record.
        const LiveStream live{7,
                              QStringLiteral("|FR| TF1"),
                              QStringLiteral("http://i/x.png"),
                              QStringLiteral("tf1.fr"),
                              QStringLiteral("12"),
                              true,
                              true,
                              3,
                              QStringLiteral("FR"),
                              QStringLiteral("TF1")};
        QCOMPARE(LiveStream::fromJson(live.toJson()).value(), live);
        // The flags fit the name: MULTI sets the audio flag and nothing sets the subtitle one. The
        // missing trailer must come back as missing, not as an empty text.
        const VodStream vod{42,
                            QStringLiteral("Dune MULTI"),
                            QStringLiteral("p.jpg"),
                            QStringLiteral("7.5"),
                            QStringLiteral("3"),
                            QStringLiteral("mkv"),
                            QStringLiteral("438631"),
                            std::nullopt,
                            false,
                            true,
                            false};
        QCOMPARE(VodStream::fromJson(vod.toJson()).value(), vod);
        const SeriesInfo series{5,
                                QStringLiteral("Show"),
                                QStringLiteral("c.jpg"),
                                QStringLiteral("plot"),
                                QStringLiteral("cast"),
                                QStringLiteral("dir"),
                                QStringLiteral("genre"),
                                QStringLiteral("2020"),
                                QStringLiteral("8"),
                                QStringLiteral("9"),
                                {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")},
                                QStringLiteral("1"),
                                std::nullopt};
        QCOMPARE(SeriesInfo::fromJson(series.toJson()).value(), series);
        const Category cat{QStringLiteral("12"), QStringLiteral("|AR| Sport"), 3, QStringLiteral("AR"),
                           QStringLiteral("Sport")};
        QCOMPARE(Category::fromJson(cat.toJson()).value(), cat);
        const Episode ep{QStringLiteral("6912"),    1, QStringLiteral("E1"), QStringLiteral("mkv"), QStringLiteral("p"),
                         QStringLiteral("00:42:00")};
        QCOMPARE(Episode::fromJson(ep.toJson()).value(), ep);
        // fromShortEpg tries to decode titles, so toJson must write a form that it turns back into
        // the same accented text.
        const EpgProgram prog{QStringLiteral("1"), QStringLiteral("Journal \u00e9t\u00e9"), QString(),
                              QDateTime::fromSecsSinceEpoch(1789344000), QDateTime::fromSecsSinceEpoch(1789351200)};
        QCOMPARE(EpgProgram::fromShortEpg(prog.toJson()).value(), prog);
        const UserInfo user{QStringLiteral("Active"), QDateTime::fromSecsSinceEpoch(1801763624), 2, 1};
        QCOMPARE(UserInfo::fromJson(user.toJson()).value(), user);

        const XtreamConfig account{QStringLiteral("Home"), QStringLiteral("http://h:8080/"), QStringLiteral("u"),
                                   QStringLiteral("p@ss")};
        const Json written = account.toJson();
        // The dumped text fixes the key names and their order, which ordered_json keeps as toJson
        // inserted them.
        QCOMPARE(QString::fromStdString(written.dump()),
                 QStringLiteral(
                     "{\"name\":\"Home\",\"server\":\"http://h:8080/\",\"username\":\"u\",\"password\":\"p@ss\"}"));
        QCOMPARE(XtreamConfig::fromJson(written).value(), account);

        // The stored time has 123 ms past the second, so writing whole seconds would not bring it
        // back.
        const PlaylistConfig pl{QStringLiteral("pl_1700000000000"),
                                QStringLiteral("Home"),
                                account,
                                QDateTime::fromMSecsSinceEpoch(1700000000123),
                                true,
                                false};
        const Json stored = pl.toJson();
        QStringList keys;
        for (const auto& [k, v] : stored.items())
            keys << QString::fromStdString(k);
        QCOMPARE(keys, QStringList({"id", "name", "config", "addedAt", "isActive", "enabled"}));
        QCOMPARE(stored["addedAt"].get<qint64>(), 1700000000123);
        QCOMPARE(PlaylistConfig::fromJson(stored).value(), pl);

        // nullopt leaves its value as it was. Of the fields checked, name and isActive change; id,
        // addedAt, config and enabled keep what pl had.
        const PlaylistConfig renamed = pl.copyWith(QStringLiteral("Other"), std::nullopt, false);
        QCOMPARE(renamed.name, QStringLiteral("Other"));
        QCOMPARE(renamed.id, pl.id);
        QCOMPARE(renamed.addedAt, pl.addedAt);
        QCOMPARE(renamed.isActive, false);
        QCOMPARE(renamed.enabled, false);
        QCOMPARE(renamed.config, account);
    }

    void playUrls_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("live");
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("episode");
        QTest::addColumn<QString>("api");
        QTest::newRow("plain") << "http://h:8080/"
                               << "u"
                               << "p"
                               << "http://h:8080/live/u/p/42.ts"
                               << "http://h:8080/movie/u/p/42.mkv"
                               << "http://h:8080/series/u/p/7.mp4"
                               << "http://h:8080/player_api.php?username=u&password=p";
        // One trailing slash is taken off the server and no more: a server ending in two keeps
        // one, and the path then adds its own, which gives the double slash expected here.
        QTest::newRow("double slash keeps one") << "http://h//"
                                                << "u"
                                                << "p"
                                                << "http://h//live/u/p/42.ts"
                                                << "http://h//movie/u/p/42.mkv"
                                                << "http://h//series/u/p/7.mp4"
                                                << "http://h//player_api.php?username=u&password=p";
        QTest::newRow("no slash") << "https://h"
                                  << "U1"
                                  << "P2"
                                  << "https://h/live/U1/P2/42.ts"
                                  << "https://h/movie/U1/P2/42.mkv"
                                  << "https://h/series/U1/P2/7.mp4"
                                  << "https://h/player_api.php?username=U1&password=P2";
        // Slash, ampersand, percent and blank have a meaning in a URL, so they are percent-encoded
        // in user and password; a bare slash would split the path into one part more.
        QTest::newRow("needs encoding") << "http://h"
                                        << "me@x.com"
                                        << "a/b&c d%"
                                        << "http://h/live/me%40x.com/a%2Fb%26c%20d%25/42.ts"
                                        << "http://h/movie/me%40x.com/a%2Fb%26c%20d%25/42.mkv"
                                        << "http://h/series/me%40x.com/a%2Fb%26c%20d%25/7.mp4"
                                        << "http://h/player_api.php?username=me%40x.com&password=a%2Fb%26c%20d%25";
        // Hyphen, underscore, point and tilde stay as they are. é is encoded as its two UTF-8
        // bytes, and plus as %2B because form decoders read a bare plus as a blank.
        QTest::newRow("unreserved kept") << "http://h"
                                         << "a-b_c.d~e" << QStringLiteral("\u00e9+")
                                         << "http://h/live/a-b_c.d~e/%C3%A9%2B/42.ts"
                                         << "http://h/movie/a-b_c.d~e/%C3%A9%2B/42.mkv"
                                         << "http://h/series/a-b_c.d~e/%C3%A9%2B/7.mp4"
                                         << "http://h/player_api.php?username=a-b_c.d~e&password=%C3%A9%2B";
    }
    void playUrls()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const XtreamConfig c{QStringLiteral("n"), server, user, password};
        QTEST(c.liveStreamUrl(42), "live");
        QTEST(c.vodStreamUrl(42, QStringLiteral("mkv")), "movie");
        QTEST(c.seriesStreamUrl(QStringLiteral("7"), QStringLiteral("mp4")), "episode");
        QCOMPARE(c.seriesStreamUrl(7, QStringLiteral("mp4")),
                 c.seriesStreamUrl(QStringLiteral("7"), QStringLiteral("mp4")));
        QTEST(c.apiUrl(), "api");

        // Each URL reads back to the same account, and the query form decodes the same way.
        for (const QString& url : {c.liveStreamUrl(42), c.vodStreamUrl(42, QStringLiteral("mkv"))}) {
            // parseStreamUrl has to split the path before it undoes the encoding, or the slash in
            // the password "a/b&c d%" would shift the parts.
            const auto parts = XtreamConfig::parseStreamUrl(url);
            QVERIFY(parts);
            QCOMPARE(parts->base, c.baseUrl());
            QCOMPARE(parts->username, user);
            QCOMPARE(parts->password, password);
            QCOMPARE(parts->id, 42);
            QVERIFY(c.ownsStreamUrl(url));
        }
        // The query is taken fully encoded so that the ampersand inside the password is still %26
        // when QUrlQuery splits the items.
        const QUrlQuery query(QUrl(c.apiUrl()).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), password);
        // A copy with one character more in the password must not own the URL, so ownership
        // depends on the password and not just on the server.
        XtreamConfig other = c;
        other.password += QLatin1Char('x');
        QVERIFY(!other.ownsStreamUrl(c.liveStreamUrl(42)));
    }

    void parseStreamUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // base|kind|user|password|id|ext, or "" for none
        QTest::newRow("live") << "http://h:8080/live/u/p/42.ts"
                              << "http://h:8080|live|u|p|42|ts";
        QTest::newRow("series") << "https://h/series/u/p%2Fq/7.mp4"
                                << "https://h|series|u|p/q|7|mp4";
        // Path parts before the kind belong to the base, and the query after the extension is
        // dropped.
        QTest::newRow("path prefix") << "http://h/xc/movie/u/p/9.mkv?x=1"
                                     << "http://h/xc|movie|u|p|9|mkv";
        // A last part without a number still parses, with id 0, so a result being there does not
        // prove that the URL had a numeric id.
        QTest::newRow("no number") << "http://h/movie/u/p/abc.mkv"
                                   << "http://h|movie|u|p|0|mkv";
        // live, movie and series are the kinds in the accepted rows; vod is refused even though
        // the rest has the right shape.
        QTest::newRow("other kind") << "http://h/vod/u/p/9.mkv"
                                    << "";
        QTest::newRow("too short") << "http://h/live/u/42.ts"
                                   << "";
        QTest::newRow("not a url") << "/live/u/p/42.ts"
                                   << "";
        // The path has the right shape, but the scheme is not a web one, so a local file is not
        // taken for a stream.
        QTest::newRow("local file") << "file:///home/me/live/u/p/1.ts"
                                    << "";
        // The scheme is matched without regard to case, and the base keeps the case it came in.
        QTest::newRow("upper-case scheme") << "HTTP://h/live/u/p/1.ts"
                                           << "HTTP://h|live|u|p|1|ts";
    }
    void parseStreamUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const auto parts = XtreamConfig::parseStreamUrl(url);
        if (expected.isEmpty()) {
            QVERIFY(!parts);
            return;
        }
        QVERIFY(parts);
        QCOMPARE(QStringList({parts->base, parts->kind, parts->username, parts->password, QString::number(parts->id),
                              parts->extension})
                     .join(QLatin1Char('|')),
                 expected);
    }

    void programmeTimes()
    {
        const QDateTime start(QDate(2026, 9, 14), QTime(9, 5));
        // 85 minutes after 09:05 is 10:30, which gives the range below; in seconds the length is
        // 5100.
        const EpgProgram p{QStringLiteral("1"), QStringLiteral("t"), QString(), start, start.addSecs(85 * 60)};
        QCOMPARE(p.timeRange(), QStringLiteral("09:05 - 10:30"));
        QCOMPARE(p.duration(), std::chrono::minutes(85));
        // Both ends are open: at the exact start the programme is not on yet, at the exact end it
        // is neither on nor past, and one millisecond later it is past.
        QVERIFY(!p.isNow(start));
        QVERIFY(p.isNow(start.addSecs(1)));
        // Whole seconds count: 2550 of 5100 is 0.5, and the extra 999 ms are dropped.
        QCOMPARE(p.progress(start.addMSecs(2550 * 1000 + 999)), 0.5);
        QVERIFY(!p.isNow(p.end));
        QVERIFY(!p.isPast(p.end));
        // At its end the programme is no longer on, so progress falls back to 0 instead of staying
        // at 1.
        QCOMPARE(p.progress(p.end), 0.0);
        QVERIFY(p.isPast(p.end.addMSecs(1)));

        // The length used as divisor stops at 999999 seconds and the quotient is not cut off:
        // 999999 seconds in gives 1.0, and 1999998 seconds in gives 2.0, though the programme
        // lasts 2000000 seconds.
        const EpgProgram longOne{QString(), QString(), QString(), start, start.addSecs(2000000)};
        QCOMPARE(longOne.progress(start.addSecs(999999)), 1.0);
        QCOMPARE(longOne.progress(start.addSecs(1999998)), 1999998.0 / 999999.0);

        // isNow() without an argument goes by Clock, so the time is fixed for this check and set
        // free again for what runs later.
        Clock::setManual(start.addSecs(60));
        QVERIFY(p.isNow());
        Clock::reset();
    }

    // Every item of the captured provider answers reads; spot checks on the quirks they carry.
    void realProviderLists()
    {
        struct Case {
            const char* file;
            std::function<std::pair<qsizetype, QString>(const Json&)> read;
        };
        // readAll has a third, defaulted parameter, which a function pointer would not carry over;
        // the lambda leaves a call with the list alone.
        const auto live = [](const Json& j) { return readAll<LiveStream>(j, &LiveStream::fromJson); };
        const auto vod = [](const Json& j) { return readAll<VodStream>(j, &VodStream::fromJson); };
        const auto series = [](const Json& j) { return readAll<SeriesInfo>(j, &SeriesInfo::fromJson); };
        const auto cats = [](const Json& j) { return readAll<Category>(j, &Category::fromJson); };
        const Case cases[] = {
            {"tellytv-go.xtream-codes_hellraiser_get_live_streams.json", live},
            {"tellytv-go.xtream-codes_iris_get_live_streams.json", live},
            {"tellytv-go.xtream-codes_iris_get_vod_streams.json", vod},
            {"tellytv-go.xtream-codes_tnt_get_vod_streams.json", vod},
            {"tellytv-go.xtream-codes_eternal_get_vod_streams.json", vod},
            {"tellytv-go.xtream-codes_hellraiser_get_series.json", series},
            {"tellytv-go.xtream-codes_tnt_get_series.json", series},
            {"tellytv-go.xtream-codes_hellraiser_get_live_categories.json", cats},
            {"tellytv-go.xtream-codes_iris_get_live_categories.json", cats},
            {"tellytv-go.xtream-codes_tnt_get_live_categories.json", cats},
            {"tellytv-go.xtream-codes_hellraiser_get_vod_categories.json", cats},
            {"tellytv-go.xtream-codes_tnt_get_vod_categories.json", cats},
            {"tellytv-go.xtream-codes_hellraiser_get_series_categories.json", cats},
        };
        for (const Case& c : cases) {
            const Json list = loadJson(QString::fromLatin1(c.file));
            QVERIFY(list.is_array());
            const auto [read, error] = c.read(list);
            QVERIFY2(error.isEmpty(), qPrintable(QString::fromLatin1(c.file) + QStringLiteral(": ") + error));
            // With no error above, the count must equal the list size, so not one captured item is
            // skipped.
            QCOMPARE(read, qsizetype(list.size()));
        }

        QList<LiveStream> channels;
        readAll<LiveStream>(loadJson(QStringLiteral("tellytv-go.xtream-codes_hellraiser_get_live_streams.json")),
                            &LiveStream::fromJson, &channels);
        const auto archived =
            std::find_if(channels.begin(), channels.end(), [](const LiveStream& s) { return s.tvArchive; });
        // The check against end() has to precede the next line, which reads through the iterator.
        QVERIFY(archived != channels.end());
        QCOMPARE(archived->tvArchiveDuration, 3); // sent as the text "3"
        QVERIFY(
            std::any_of(channels.begin(), channels.end(), [](const LiveStream& s) { return s.categoryId.isEmpty(); }));

        QList<SeriesInfo> shows;
        readAll<SeriesInfo>(loadJson(QStringLiteral("tellytv-go.xtream-codes_tnt_get_series.json")),
                            &SeriesInfo::fromJson, &shows);
        QVERIFY(std::any_of(shows.begin(), shows.end(), [](const SeriesInfo& s) { return s.backdropPaths.isEmpty(); }));
        QVERIFY(std::any_of(shows.begin(), shows.end(), [](const SeriesInfo& s) { return !s.releaseDate.isEmpty(); }));
    }

    // The forms one panel mixes in a series list (ids as digits, backdrops as "" or one text) lose
    // no series, whether the list is read on one thread, on several (past 4 MiB) or as a tree;
    // the one really broken item is still skipped.
    void panelFormsInLists()
    {
        const QByteArray small = readTestFile("handmade_get_series_panel_forms.json");
        const Json items = Json::parse(small.toStdString());
        // Whole copies of the six items are appended until 5 MiB is reached, above the 4 MiB where
        // threads come in, so the total, skipped and kept counts are exact multiples of copies.
        QByteArray large = "[";
        qsizetype copies = 0;
        for (; large.size() < 5 * 1024 * 1024; ++copies)
            for (const Json& item : items)
                large += QByteArray::fromStdString(item.dump()) + ',';
        // The last comma becomes the closing bracket, which keeps the list valid JSON.
        large.back() = ']';
        for (const auto& [body, n] : {std::pair{small, qsizetype(1)}, std::pair{large, copies}}) {
            const auto read = XtreamListParser::readList<SeriesInfo>(body);
            QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
            QCOMPARE(read.total, 6 * n);
            QCOMPARE(read.skipped, n);
            QVERIFY2(read.firstSkip.contains(QLatin1String("\"series_id\"")), qPrintable(read.firstSkip));
            QCOMPARE(read.records.size(), 5 * n);
            QList<qint64> ids;
            // The last five records must be the last copy's in file order, so records that several
            // threads read have to be joined in list order.
            for (qsizetype i = 0; i < 5; ++i)
                ids << read.records.at(read.records.size() - 5 + i).seriesId;
            QCOMPARE(ids, (QList<qint64>{41, 42, 43, 44, 46}));
            QCOMPARE(read.records[0].backdropPaths.size(), 2);
            QCOMPARE(read.records[1].backdropPaths, QStringList());
            QCOMPARE(read.records[2].backdropPaths, QStringList{QStringLiteral("http://img.example/s43b.jpg")});
            compareReaders<SeriesInfo>(body);
        }
    }

    // The list reader against the tree reader it replaces, on the quirks JSON allows and on the
    // captured provider lists: the same records, skips and failures.
    void listReaderMatchesTree_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("body");
        auto row = [](const char* tag, const char* kind, const QByteArray& body) {
            QTest::newRow(tag) << QString::fromLatin1(kind) << body;
        };
        // stream_id comes twice; the later 2 must win in both readers.
        row("repeated key keeps the last", "LiveStream", R"([{"stream_id":1,"name":"A","stream_id":2}])");
        row("repeated key last null", "VodStream", R"([{"tmdb":"5","tmdb":null}])");
        row("escaped key", "LiveStream", "[{\"stream\\u005fid\":7,\"na\\\"me\":\"x\"}]");
        row("escaped text", "VodStream",
            "[{\"name\":\"Caf\\u00e9 \\\"Noir\\\" \\ud83c\\udfac\\n\",\"stream_icon\":\"http:\\/\\/i\\/p.png\"}]");
        row("decimal text forms", "VodStream", R"([{"rating":7.0,"tmdb":1e2,"trailer":-0.5}])");
        row("integers past 64 bits", "VodStream",
            R"([{"rating":123456789012345678901234,"tmdb":-99999999999999999999}])");
        // 18446744073709551615 fits an unsigned 64-bit integer but not a signed one; the second id
        // is the largest signed value.
        row("unsigned past signed", "LiveStream",
            R"([{"stream_id":18446744073709551615},{"stream_id":9223372036854775807}])");
        // Fields that take any value get the text of a whole object or list, so the readers must
        // agree on its key order and layout too.
        row("composite text forms", "SeriesInfo",
            R"([{"rating":{"b":[1,true,null],"a":"x"},"tmdb":[],"category_id":true}])");
        row("backdrops", "SeriesInfo",
            "[{\"backdrop_path\":[\"a\",\"b\\/c\"]},{\"backdrop_path\":[]},{\"backdrop_path\":[\"a\",{\"x\":1}]}]");
        row("archive days forms", "LiveStream",
            R"([{"tv_archive_duration":" 7 "},{"tv_archive_duration":1.0},{"tv_archive_duration":"+3"}])");
        row("adult forms", "LiveStream", R"([{"is_adult":1.0},{"is_adult":true},{"is_adult":18446744073709551615}])");
        // Five of the six elements are not objects; they are skipped, and the first of them gives
        // the skip text.
        row("elements not objects", "LiveStream", R"([1,"x",null,[],{"stream_id":3},true])");
        row("category quirks", "Category",
            "[{\"category_id\":12,\"category_name\":\"|FR| Cin\\u00e9ma\",\"parent_id\":0}]");
        row("empty list", "VodStream", "[]");
        row("blanks around", "VodStream", "  \r\n[ {\"name\" : \"x\" } ]  \n");
        row("object answer", "LiveStream", R"({"user_info":{"auth":0}})");
        row("trailing content", "LiveStream", R"([{"stream_id":1}] [])");
        // The first item is complete but the text ends inside the second. Both readers must come
        // to the same outcome for the whole list, rather than one of them keeping the first item.
        row("truncated", "VodStream", "[{\"stream_id\":1},{\"name\":\"cut");
        // The bad literal sits in a value nested inside an item; readList must still notice it,
        // although it builds no tree.
        row("bad literal deep inside", "SeriesInfo", R"([{"extra":{"x":[tru]}}])");
        row("bad escape in an unread field", "VodStream", "[{\"added\":\"\\x\"}]");
        for (const char* kind : {"LiveStream", "VodStream", "SeriesInfo", "Category"}) {
            row(qPrintable(QStringLiteral("colon after a value, %1").arg(QLatin1String(kind))), kind,
                R"([{"stream_id":1,"name":"x":],"category_id":"2"}])");
            row(qPrintable(QStringLiteral("colon after an unread value, %1").arg(QLatin1String(kind))), kind,
                R"([{"added":"x":],"name":"y"}])");
        }
        row("long decimal, then a colon", "VodStream", R"([{"rating":0.95000000000000000000:1}])");
        row("not JSON", "VodStream", "<html>");
        // Short values repeat and are read once per value: texts and numbers alike, and a key with
        // too many values to keep.
        QByteArray shared = "[";
        // These values look alike but differ in type or spelling: 7, 7.0 and "7" are a whole
        // number, a decimal and a text. A reader that keeps short values for reuse must not mix
        // them up.
        const char* ratings[] = {"7", "7.0", "\"7\"", "7.5", "-0.0", "0", "\"\"", "\"7.0\"", "1e1", "\"caf\\u00e9\""};
        for (int i = 0; i < 4500; ++i) {
            const QByteArray id = QByteArray::number(i);
            // By i modulo 3 the category is the text "7", the number 7 or the item's own number.
            // The last gives 1500 different values next to two that repeat 1500 times each, and
            // tmdb gives 4500.
            const QByteArray category = i % 3 == 0 ? QByteArray("\"7\"") : i % 3 == 1 ? QByteArray("7") : id;
            shared += (i ? "," : "") + QByteArray("{\"stream_id\":") + id + ",\"name\":\"M " + id +
                      "\",\"category_id\":" + category + ",\"rating\":" + ratings[i % 10] +
                      ",\"container_extension\":\"" + (i % 2 ? "mkv" : "mp4") + "\",\"tmdb\":" + id + "}";
        }
        row("shared short values", "VodStream", shared + "]");
        for (const char* file : {"tellytv-go.xtream-codes_hellraiser_get_live_streams.json",
                                 "tellytv-go.xtream-codes_iris_get_live_streams.json"})
            row(file, "LiveStream", readTestFile(file));
        for (const char* file :
             {"tellytv-go.xtream-codes_iris_get_vod_streams.json", "tellytv-go.xtream-codes_tnt_get_vod_streams.json",
              "tellytv-go.xtream-codes_eternal_get_vod_streams.json"})
            row(file, "VodStream", readTestFile(file));
        for (const char* file :
             {"tellytv-go.xtream-codes_hellraiser_get_series.json", "tellytv-go.xtream-codes_tnt_get_series.json"})
            row(file, "SeriesInfo", readTestFile(file));
        row("tellytv-go.xtream-codes_tnt_get_live_categories.json", "Category",
            readTestFile("tellytv-go.xtream-codes_tnt_get_live_categories.json"));

        // Lists long enough to be read on several threads: a real list over and over with odd
        // items put in at places through it (a fraction of the way, and what goes there).
        auto longList = [](const char* file, const QList<std::pair<double, QByteArray>>& odd,
                           const QByteArray& after = "]") {
            const Json real = Json::parse(readTestFile(file).toStdString());
            QList<QByteArray> items;
            // The size is checked between passes, so the real list is added whole each time; the
            // extra 1 per item stands for its comma.
            for (qsizetype bytes = 0; bytes < 5 * 1024 * 1024;)
                for (const Json& item : real) {
                    items << QByteArray::fromStdString(item.dump());
                    bytes += items.back().size() + 1;
                }
            // Places are a fraction of the current size: 0.0 puts an item first, 1.0 last. Items
            // already put in count towards the size, and with places given in rising order a later
            // one does not shift an earlier one.
            for (const auto& [at, item] : odd)
                items.insert(qsizetype(at * double(items.size())), item);
            return "[" + items.join(',') + after;
        };
        const char* live = "tellytv-go.xtream-codes_hellraiser_get_live_streams.json";
        const char* movies = "tellytv-go.xtream-codes_iris_get_vod_streams.json";
        const char* shows = "tellytv-go.xtream-codes_tnt_get_series.json";
        row("long, quirks throughout", "LiveStream",
            longList(live, {{0.1, R"({"tv_archive_duration":" 7 ","is_adult":1.0})"},
                            {0.3, "\"x\""},
                            {0.5, "{\"stream\\u005fid\":7,\"na\\\"me\":\"x\"}"},
                            {0.7, R"({"stream_id":18446744073709551615})"},
                            {0.9, "null"}}));
        // The earliest bad item must give firstSkip, wherever the list is cut for the threads and
        // whichever part is done first.
        row("long, first skip past the middle", "VodStream",
            longList(movies, {{0.6, R"({"stream_id":"2b"})"}, {0.8, "[1]"}, {0.95, R"({"name":7})"}}));
        row("long, first skip no object and late", "VodStream",
            longList(movies, {{0.7, "true"}, {0.9, R"({"rating":[]})"}, {0.99, R"({"stream_id":{}})"}}));
        row("long, first and last items skipped", "SeriesInfo",
            longList(shows, {{0.0, R"({"backdrop_path":["a",{"x":1}]})"}, {1.0, "7"}}));
        row("long, a colon after a value past the middle", "VodStream",
            longList(movies, {{0.6, R"({"stream_id":1,"name":"x":],"category_id":"2"})"}}));
        row("long, a bad literal deep inside", "SeriesInfo", longList(shows, {{0.4, R"({"extra":{"x":[tru]}})"}}));
        // One inserted item holds two objects with a blank between them, so the joined list lacks
        // a comma there and is not valid JSON.
        row("long, two items without a comma", "LiveStream",
            longList(live, {{0.5, R"({"stream_id":1} {"stream_id":2})"}}));
        row("long, trailing content", "LiveStream", longList(live, {}, "] []"));
        // The ending replaces the bracket with an item cut inside a text, so the list is never
        // closed.
        row("long, truncated", "VodStream", longList(movies, {}, ",{\"name\":\"cut"));
    }
    void listReaderMatchesTree()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, body);
        // The record type must be fixed at compile time, so the kind text picks the instance; any
        // other kind is read as Category.
        if (kind == QLatin1String("LiveStream"))
            compareReaders<LiveStream>(body);
        else if (kind == QLatin1String("VodStream"))
            compareReaders<VodStream>(body);
        else if (kind == QLatin1String("SeriesInfo"))
            compareReaders<SeriesInfo>(body);
        else
            compareReaders<Category>(body);
    }

    // Every number reads as the strict parser reads it, long decimals too (a reader's fast path
    // once gave 0.0277 for "0.95000000000000000000").
    void numbersAsTheStrictParser_data()
    {
        QTest::addColumn<QByteArray>("number");
        // The cases mix long fractions, leading zeros, exponents and an integer past 64 bits. The
        // last has a blank behind its digits, so the number is not followed directly by a comma.
        for (const char* n : {"4.75", "0.9500000000000000000", "0.95000000000000000000", "-0.5666666666666666666666",
                              "12.95000000000000000000", "0.0000123456789012345678901", "0.5666666666666666666666e5",
                              "1.00000000000000000000000001E-3", "123456789012345678901234", "0.95000000000000000000 "})
            QTest::newRow(n) << QByteArray(n);
    }
    void numbersAsTheStrictParser()
    {
        QFETCH(QByteArray, number);
        // The number stands once as a bare list element and once as a rating, so it is read both
        // outside and inside an object. When records are read, the bare one is skipped as no
        // object.
        const QByteArray body = "[" + number + ",{\"rating\":" + number + ",\"stream_id\":1}]";
        const XtreamListParser::Parsed parsed = XtreamListParser::parseList(body);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        const Json strict = Json::parse(body.toStdString());
        // The comparison has no tolerance, so the smallest difference in a double counts.
        QVERIFY2(parsed.list == strict, parsed.list.dump().c_str());
        compareReaders<VodStream>(body);
    }

    void listsSkipOrFail()
    {
        // The second and third items are bad: an id text with a letter in it and a bare number.
        // Two of four are kept, in order, so the record with id 3 is at index 1.
        const Json list = Json::parse(R"([{"stream_id":1,"name":"A"},{"stream_id":"2b"},7,{"stream_id":3}])");
        // Clearing first makes sure that the last line read below comes from this call.
        AppLog::clear();
        const QList<LiveStream> kept =
            record_list::readSkipping<LiveStream>(list, &LiveStream::fromJson, QStringLiteral("xtream"));
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[1].streamId, 3);
        const QString line = AppLog::lines().constLast();
        QVERIFY2(line.contains(QStringLiteral("[xtream] skipped 2 malformed of 4 items")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("LiveStream: \"stream_id\"")), qPrintable(line));
        // Something that is not a list gives no records instead of an error.
        QVERIFY(record_list::readSkipping<LiveStream>(Json::object(), &LiveStream::fromJson, QStringLiteral("x"))
                    .isEmpty());

        // The strict reader gives up the whole list for one bad item, and its message starts with
        // the item's place counted from 0.
        const auto strict = record_list::readStrict<Category>(
            Json::parse(R"([{"category_id":"1"},{"parent_id":"root"}])"), &Category::fromJson);
        QVERIFY(!strict);
        QCOMPARE(strict.error(), QStringLiteral("item 1: Category: \"parent_id\" must be an integer, not a string"));
        // An empty list is a success with no records, not a failure.
        QCOMPARE(record_list::readStrict<Category>(Json::array(), &Category::fromJson).value().size(), 0);
    }

    void realAccountAndGuide()
    {
        const auto eternal = UserInfo::fromJson(loadJson(QStringLiteral("tellytv-go.xtream-codes_eternal_auth.json")));
        QVERIFY2(eternal, qPrintable(eternal.error()));
        QVERIFY(eternal->isActive());
        QVERIFY(!eternal->expDate);
        QCOMPARE(eternal->maxConnections, 3);
        QCOMPARE(eternal->activeConnections, 1);

        const auto panel = UserInfo::fromJson(loadJson(QStringLiteral("panelr-for-iptvboss_login.json")));
        QVERIFY2(panel, qPrintable(panel.error()));
        QCOMPARE(panel->expDate->toSecsSinceEpoch(), 1801763624);
        // The expiry is given in local time; the comparison above uses seconds since the epoch, so
        // it holds in any time zone.
        QCOMPARE(panel->expDate->timeSpec(), Qt::LocalTime);
        QCOMPARE(panel->activeConnections, 0);

        for (const char* f : {"tellytv-go.xtream-codes_hellraiser_auth.json", "tellytv-go.xtream-codes_iris_auth.json"})
            QVERIFY(UserInfo::fromJson(loadJson(QString::fromLatin1(f))));

        const Json guide = loadJson(QStringLiteral("panelr-for-iptvboss_get_short_epg.json"));
        QList<EpgProgram> progs;
        const auto [read, error] = readAll<EpgProgram>(guide["epg_listings"], &EpgProgram::fromShortEpg, &progs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read, 4);
        QCOMPARE(progs[0].id, QStringLiteral("341731"));
        QCOMPARE(progs[0].title, QStringLiteral("EDM Music Mix"));
        QCOMPARE(progs[0].duration(), std::chrono::hours(2));
        QCOMPARE(progs[0].end, progs[1].start);

        // Episodes of a series-info answer: "info" carries nested lists where objects belong.
        const Json info = loadJson(QStringLiteral("couchplay_series_info_anonymised.json"));
        qsizetype episodes = 0;
        // episodes is an object with the season as key and a list of episodes as value, so items()
        // walks the seasons.
        for (const auto& [season, list] : info["episodes"].items()) {
            QList<Episode> eps;
            const auto [n, err] = readAll<Episode>(list, &Episode::fromJson, &eps);
            QVERIFY2(err.isEmpty(), qPrintable(err));
            QCOMPARE(n, qsizetype(list.size()));
            episodes += n;
            // The plot lives inside info, so a non-empty one shows that the nested object was
            // really read. first() needs a season with at least one episode.
            QVERIFY(!eps.first().plot.isEmpty());
        }
        QVERIFY(episodes > 0);
        QVERIFY(SeriesInfo::fromJson(info["info"]));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
