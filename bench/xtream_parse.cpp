// xtream_parse --action NAME FILE: reads a saved Xtream Codes answer through the readers the app
// uses, for people checking what a provider sends. Last line: "items=N skipped=M" (for
// get_series_info also "seasons=S episodes=E", for auth "auth=0|1"), or "error=TEXT" and exit 1.
#include "models/catalogue_records.h"
#include "models/provider_fields.h"
#include "models/record_list.h"
#include "models/user_info.h"
#include "services/provider/xtream_list_parser.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

struct Outcome {
    qsizetype items = 0;
    qsizetype skipped = 0;
    QString extra; // " seasons=S episodes=E", " auth=1"
};

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Channels, movies and series: skipping what the reader refuses, as the catalogue sync does.
template <class T>
Outcome records(const QByteArray& body)
{
    const auto read = XtreamListParser::readList<T>(body);
    if (!read.error.isEmpty())
        fail(XtreamListParser::invalidJsonText(read.error));
    if (!read.notList.isEmpty())
        fail(XtreamListParser::notListText(read.notList));
    return {read.records.size(), read.skipped, {}};
}

// Categories: one bad element fails the whole list.
Outcome categories(const QByteArray& body)
{
    const XtreamListParser::Parsed parsed = XtreamListParser::parseList(body);
    if (!parsed.error.isEmpty())
        fail(XtreamListParser::invalidJsonText(parsed.error));
    if (!parsed.notList.isEmpty())
        fail(XtreamListParser::notListText(parsed.notList));
    const auto read = record_list::readStrict<Category>(parsed.list, &Category::fromJson);
    if (!read)
        fail(read.error());
    return {read->size(), 0, {}};
}

Outcome seriesInfo(const QByteArray& body)
{
    qsizetype dropped = 0;
    const SeasonEpisodes seasons = XtreamService::seasonsFrom(XtreamService::objectFrom(body), &dropped);
    qsizetype episodes = 0;
    for (const auto& season : seasons)
        episodes += season.second.size();
    return {episodes, dropped, QStringLiteral(" seasons=%1 episodes=%2").arg(seasons.size()).arg(episodes)};
}

// A movie's page: its "movie_data" read as a movie of the lists.
Outcome vodInfo(const QByteArray& body)
{
    const Json answer = XtreamService::objectFrom(body);
    ProviderFields fields(answer, "VOD info");
    const Json* data = fields.object("movie_data");
    if (!fields.ok())
        fail(fields.error());
    if (!data)
        return {};
    const auto movie = VodStream::fromJson(*data);
    if (!movie)
        fail(movie.error());
    return {1, 0, {}};
}

Outcome auth(const QByteArray& body)
{
    const Json answer = XtreamService::objectFrom(body);
    const auto info = UserInfo::fromJson(answer);
    if (!info)
        fail(info.error());
    // Panels answer a refused login with "auth": 0; the number or its text.
    bool accepted = false;
    if (const auto user = answer.find("user_info"); user != answer.end() && user->is_object()) {
        if (const auto a = user->find("auth"); a != user->end())
            accepted = (a->is_number() && a->get<double>() == 1.0) || (a->is_string() && a->get<std::string>() == "1");
    }
    return {1, 0, QStringLiteral(" auth=%1").arg(accepted ? 1 : 0)};
}

const std::map<QString, std::function<Outcome(const QByteArray&)>>& actions()
{
    static const std::map<QString, std::function<Outcome(const QByteArray&)>> table{
        {QStringLiteral("get_live_categories"), categories},
        {QStringLiteral("get_vod_categories"), categories},
        {QStringLiteral("get_series_categories"), categories},
        {QStringLiteral("get_live_streams"), records<LiveStream>},
        {QStringLiteral("get_vod_streams"), records<VodStream>},
        {QStringLiteral("get_series"), records<SeriesInfo>},
        {QStringLiteral("get_series_info"), seriesInfo},
        {QStringLiteral("get_vod_info"), vodInfo},
        {QStringLiteral("auth"), auth},
    };
    return table;
}

int usage()
{
    QStringList names;
    for (const auto& [name, run] : actions())
        names << name;
    std::fprintf(stderr, "usage: xtream_parse --action NAME FILE\nactions: %s\n",
                 qPrintable(names.join(QStringLiteral(", "))));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(1) != QLatin1String("--action"))
        return usage();
    const auto action = actions().find(args.at(2));
    if (action == actions().end())
        return usage();
    QFile file(args.at(3));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("error=%s\n", qPrintable(file.errorString()));
        return 1;
    }
    // Read as the app reads an answer sent as JSON: UTF-8, without a byte-order mark.
    const std::optional<QByteArray> body =
        XtreamRequestLadder::decodeToUtf8(file.readAll(), QStringLiteral("application/json"));
    if (!body) {
        std::printf("error=%s is not valid UTF-8\n", qPrintable(args.at(3)));
        return 1;
    }
    try {
        const Outcome out = action->second(*body);
        std::printf("items=%lld skipped=%lld%s\n", static_cast<long long>(out.items),
                    static_cast<long long>(out.skipped), qPrintable(out.extra));
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
    return 0;
}
