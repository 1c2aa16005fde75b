// quendal-demo-provider: an Xtream account ("demo"/"demo" unless told otherwise) and the same
// catalogue as an M3U playlist, with playable test streams, so Quendal can be run without a
// subscription; and, for the enrichment service beside it, the film database's files of its
// titles and TMDB's API for them.
#include "demo_catalogue.h"
#include "demo_enrichment.h"
#include "demo_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// The token in `path`, made there (readable by its owner alone) when the file is not there yet.
QByteArray tmdbToken(const QString& path, QString* error)
{
    // An existing file is only read, so the token stays the same from one run to the next and
    // other programs can share it through the file. An empty result means there is no token;
    // `error` is set when opening or writing failed, but stays empty when the file itself holds
    // nothing.
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return {};
        }
        // Trimming takes off the line feed that is written after a new token, or one left by an
        // editor.
        return f.readAll().trimmed();
    }
    // Eight 32-bit words from the system's generator make 32 bytes, so 64 hex digits, which fit a
    // header or a query without escaping.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    // NewOnly makes the open fail if another process created the file after the exists() test, so
    // its token is not overwritten. The permissions are given with the open, not set afterwards.
    // The expected count is the 64 digits and the line feed, 65 bytes; a shorter write counts as a
    // failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(token + '\n') != token.size() + 1) {
        *error = f.errorString();
        return {};
    }
    return token;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is constructed, as that is when the platform plugin is
    // chosen. A value already in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // posters are painted, no window is shown
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quendal-demo-provider"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Serves a demo IPTV provider on this machine."));
    cli.addHelpOption();
    QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("Port (default 8090)."),
                            QStringLiteral("N"), QStringLiteral("8090"));
    QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Catalogue size: small or large."),
                            QStringLiteral("SIZE"), QStringLiteral("small"));
    // The folder is not checked at start; a missing file shows up as a 404 when a stream is asked
    // for.
    QCommandLineOption media(QStringLiteral("media"),
                             QStringLiteral("Folder of the test streams (scripts/demo-media)."), QStringLiteral("DIR"),
                             QDir::homePath() + QStringLiteral("/.cache/quendal/demo-media"));
    QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                            QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Account user name (default demo)."),
                            QStringLiteral("NAME"), QStringLiteral("demo"));
    QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Account password (default demo)."),
                                QStringLiteral("PASSWORD"), QStringLiteral("demo"));
    QCommandLineOption requestLog(QStringLiteral("request-log"),
                                  QStringLiteral("Append one line per request to FILE, credentials masked."),
                                  QStringLiteral("FILE"));
    QCommandLineOption writeEnrichment(
        QStringLiteral("write-enrichment"),
        QStringLiteral("Write the catalogue's titles as IMDb dataset files (TSV) and a content-warnings file "
                       "(JSON lines) into DIR, then end."),
        QStringLiteral("DIR"));
    QCommandLineOption tmdbTokenFile(
        QStringLiteral("tmdb-token-file"),
        QStringLiteral("Answer TMDB's API v3 under /3 to the read-access token in FILE (made, mode 0600, when "
                       "missing)."),
        QStringLiteral("FILE"));
    cli.addOptions({port, size, media, bind, user, password, requestLog, writeEnrichment, tmdbTokenFile});
    // Ends the process itself for --help, an unknown option or a missing value, so the code below
    // sees only options that were parsed.
    cli.process(app);

    // Any size other than "large" gives the small catalogue. Declared before the server, which
    // keeps a reference to it, so it is destroyed after it.
    DemoCatalogue catalogue(cli.value(size) == QLatin1String("large") ? DemoSize::large() : DemoSize::small());
    // This mode needs neither a port nor the event loop: it writes the files and returns, and the
    // server options given with it have no effect.
    if (cli.isSet(writeEnrichment)) {
        QString error;
        if (!DemoEnrichment(catalogue).writeFiles(cli.value(writeEnrichment), &error)) {
            std::fprintf(stderr, "quendal-demo-provider: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    DemoServer server(catalogue, cli.value(media), cli.value(user), cli.value(password));
    if (cli.isSet(tmdbTokenFile)) {
        QString error;
        const QByteArray token = tmdbToken(cli.value(tmdbTokenFile), &error);
        // Stops here rather than going on with an empty token, with which the server would start
        // but answer every /3 path with a 404.
        if (token.isEmpty()) {
            std::fprintf(stderr, "quendal-demo-provider: no TMDB token in %s: %s\n",
                         qPrintable(cli.value(tmdbTokenFile)),
                         qPrintable(error.isEmpty() ? QStringLiteral("the file is empty") : error));
            return 1;
        }
        server.setTmdbToken(token);
    }
    if (cli.isSet(requestLog) && !server.setRequestLog(cli.value(requestLog))) {
        std::fprintf(stderr, "quendal-demo-provider: cannot write %s\n", qPrintable(cli.value(requestLog)));
        return 1;
    }
    // Port 0 lets the system choose a free one, and a value that is not a number also becomes 0.
    if (!server.listen(QHostAddress(cli.value(bind)), quint16(cli.value(port).toUInt()))) {
        std::fprintf(stderr, "quendal-demo-provider: cannot listen on %s:%s\n", qPrintable(cli.value(bind)),
                     qPrintable(cli.value(port)));
        return 1;
    }
    // Asked of the server, not of the options, because the real port is known only after listen().
    const QString base = QStringLiteral("http://%1:%2").arg(server.host()).arg(server.port());
    // The server already holds the catalogue by reference and so sees this base. Connections are
    // handled only once app.exec() runs, so no request is answered before it is set.
    catalogue.setImageBase(base);
    // The stock password is shown so it can be typed; one given on the command line is not repeated.
    const QString shown = cli.isSet(password) ? QStringLiteral("***") : cli.value(password);
    std::printf("Quendal demo provider on %s\n  Xtream: server %s, user %s, password %s\n  M3U:    "
                "%s/get.php?username=%s&password=%s&type=m3u_plus\n",
                qPrintable(base), qPrintable(base), qPrintable(cli.value(user)), qPrintable(shown), qPrintable(base),
                qPrintable(cli.value(user)), qPrintable(shown));
    // Output to a pipe or file is buffered and exec() does not return while the server runs;
    // without the flush, a script waiting for the address might not see it.
    std::fflush(stdout);
    return app.exec();
}
