// The limit for reading an M3U playlist into QStrings (m3u_limit.h), timed per run.
//   m3u_limit FILE [--repeat N]; one line per run: "entries=N ms=T".
#include "m3u_limit.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: m3u_limit FILE [--repeat N]\n");
        return 2;
    }
    int repeat = 1;
    if (argc >= 4 && QByteArrayView(argv[2]) == "--repeat")
        repeat = std::max(1, std::atoi(argv[3]));
    const QString path = QString::fromLocal8Bit(argv[1]);
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer t;
        t.start();
        std::vector<m3u_limit::Entry> entries;
        const QString error = m3u_limit::read(path, entries);
        if (!error.isEmpty()) {
            std::printf("error=%s\n", qPrintable(error));
            return 1;
        }
        std::printf("entries=%zu ms=%.2f\n", entries.size(), double(t.nsecsElapsed()) / 1e6);
    }
    return 0;
}
