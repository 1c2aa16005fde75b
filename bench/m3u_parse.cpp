// bench/m3u_parse FILE: reads and parses an M3U file as the app does and prints its figures.
// Last line: "entries=N live=A movies=B series=C classify_ms=K ms=T mb_per_s=R", or "error=MESSAGE"
// (exit 1). T is the read and parse alone, the work of the limit reader (m3u_limit.h) and of the
// peers; K is the sorting into live channels, movies and series that follows it in the app.
#include "services/provider/m3u_catalogue.h"
#include "services/provider/m3u_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: m3u_parse FILE [--repeat N]\n");
        return 2;
    }
    int repeat = 1;
    if (argc >= 4 && QByteArray(argv[2]) == "--repeat")
        repeat = std::max(1, atoi(argv[3]));

    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer t;
        t.start();
        // The reader and checks of a playlist file the app opens.
        const M3uParser::File file = M3uParser::parseFile(QString::fromLocal8Bit(argv[1]));
        if (!file.error.isEmpty()) {
            std::printf("error=%s\n", qPrintable(file.error));
            return 1;
        }
        const auto& entries = file.entries;
        if (entries.isEmpty()) {
            std::printf("error=Playlist contains no channels\n");
            return 1;
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const auto kinds = m3u_catalogue::classify(entries);
        qsizetype episodes = 0;
        for (const auto& s : kinds.shows)
            episodes += s.episodes.size();
        const double classifyMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("entries=%lld live=%lld movies=%lld series=%lld classify_ms=%.2f ms=%.2f mb_per_s=%.1f\n",
                    qlonglong(entries.size()), qlonglong(kinds.live.size()), qlonglong(kinds.movies.size()),
                    qlonglong(episodes), classifyMs, ms,
                    double(QFileInfo(QString::fromLocal8Bit(argv[1])).size()) / 1e6 / (ms / 1000.0));
    }
    return 0;
}
