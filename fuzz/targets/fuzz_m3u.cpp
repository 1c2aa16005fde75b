// M3U playlists from any server or file: the entry reader, the kind of each entry and the series
// built from episode marks, what a pasted text is, and the account of an Xtream link.
#include "fuzz_input.h"

#include "services/provider/m3u_catalogue.h"
#include "services/provider/m3u_parser.h"

#include <QSet>

using namespace fuzz_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = view(data, size);
    const QList<M3uChannel> entries = M3uParser::parseUtf8(bytes);
    for (const M3uChannel& e : entries) {
        check(!e.url.isEmpty() && !e.url.startsWith(QLatin1Char('#')), "an entry's URL is a URL line", e.url);
        check(!e.url.contains(QLatin1Char('\n')), "a URL is one line", e.url);
    }
    check(M3uParser::parseUtf8InParts(bytes, 2 + int(size % 7)) == entries, "a text read in parts reads the same");
    // The text path reads the same entries as the byte path.
    if (bytes.isValidUtf8())
        check(M3uParser::parse(text(bytes)) == entries, "parse and parseUtf8 agree");

    const M3uClassification sorted = m3u_catalogue::classify(entries);
    QSet<int> seen;
    const auto place = [&](int index) {
        check(index >= 0 && index < entries.size() && !seen.contains(index), "each entry sorted once");
        seen.insert(index);
    };
    for (int i : sorted.live)
        place(i);
    for (int i : sorted.movies)
        place(i);
    for (const M3uShow& show : sorted.shows) {
        check(!show.episodes.isEmpty() && show.id == show.episodes.first().channelIndex,
              "a show starts at its first episode");
        for (const M3uEpisode& ep : show.episodes)
            place(ep.channelIndex);
    }
    check(seen.size() == entries.size(), "every entry sorted");

    const QString pasted = text(bytes);
    M3uParser::hasHeader(bytes);
    M3uParser::detectType(pasted);
    if (const auto account = M3uParser::parseXtreamUrl(pasted))
        check(account->server.contains(QLatin1String("://")), "an account's server has a scheme", account->server);
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), 8); ++i)
        M3uParser::parseXtreamUrl(entries[i].url);
    return 0;
}
