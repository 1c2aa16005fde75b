// soak_bench: the release program used for a long evening, driven from outside as a person drives
// it (keys and clicks through xdotool, what it shows read from its window dump, QUENDAL_UI_DUMP),
// beside the demo provider and the enrichment service on the demo's titles: channels played from
// the Live tab one after another (back, an arrow, Return), a title page opened from the home page
// and closed,
// searches typed from the top bar. The process's memory, descriptors and threads are read from
// /proc at the home page after the first 50 changes and again at the end, and at each step's end
// (anonymous and file-backed apart); the descriptors and threads the end has beyond the baseline
// are named. The last line is "rss_growth_mib=R image_cache_growth_mib=C
// rss_growth_beside_image_cache_mib=B fd_growth=F thread_growth=T errors=E": C is what the
// decoded-image cache (capped) gained, read through gdb, B is R less C, and E counts the steps
// that failed and the playback errors in the app's log.
// Needs an X display and a session bus with an unlocked Secret Service: run it through
// `bash scripts/bench soak_bench`, which provides them.
//   soak_bench [--changes N] [--titles N] [--searches N] [--media DIR] [--wrap "CMD ARGS"] [--at-step CMD]
// A shorter run for looking into a step: fewer of each (--changes is at least 50). --wrap starts the
// app under a tool, --at-step runs `CMD PID STEP` at each step's end. heaptrack's own launcher
// leaves the app unable to reach the display here; its library preloaded with the record going
// to a file works: --wrap "env LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so
// DUMP_HEAPTRACK_OUTPUT=/tmp/soak.raw", then /usr/lib/heaptrack/libexec/heaptrack_interpret
// < /tmp/soak.raw | zstd > /tmp/soak.zst for heaptrack_print.
#include "proc_probe.h"
#include "ui_dump_reader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace proc_probe;
using namespace ui_dump_reader;

namespace {

constexpr int kBaselineChanges = 50;
constexpr int kImageCacheCapMib = 48; // the app's own cap, for the report

// The event loop runs meanwhile, so the app's output keeps being read.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

class Soak {
public:
    QTemporaryDir home, work;
    QProcess provider, enrichment, app;
    QString port, enrichmentUrl;
    qint64 windowX = 0, windowY = 0;
    int errors = 0;
    QStringList errorNotes;

    QString dumpPath() const { return work.filePath(QStringLiteral("ui.json")); }

    void fault(const QString& what)
    {
        ++errors;
        errorNotes << what;
        std::fprintf(stderr, "soak_bench: %s\n", qPrintable(what));
    }

    bool appRunning() const { return app.state() != QProcess::NotRunning; }

    QList<UiItem> dump() const { return readUiDump(dumpPath()); }

    std::optional<UiItem> waitItem(const QString& pattern, int timeoutMs = 30000,
                                   const std::function<bool(const UiItem&)>& accept = {})
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const UiItem& it : matchingItems(dump(), pattern))
                if (!accept || accept(it))
                    return it;
            wait(200);
        } while (t.elapsed() < timeoutMs && appRunning());
        return std::nullopt;
    }

    bool waitGone(const QString& pattern, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        do {
            QFile::remove(dumpPath()); // a fresh one comes within 300 ms
            wait(400);
            if (QFile::exists(dumpPath()) && matchingItems(dump(), pattern).isEmpty())
                return true;
        } while (t.elapsed() < timeoutMs && appRunning());
        return false;
    }

    void click(const UiItem& it)
    {
        wait(300); // where the item is now: a dialog still opening moves its buttons
        const auto now = matchingItems(dump(), QRegularExpression::escape(it.path));
        const QPoint at = (now.isEmpty() ? it : now.first()).rect.center();
        xdotool({QStringLiteral("mousemove"), QString::number(windowX + at.x()), QString::number(windowY + at.y())});
        wait(100);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    bool clickItem(const QString& pattern, int timeoutMs = 30000)
    {
        const auto it = waitItem(pattern, timeoutMs);
        if (it)
            click(*it);
        return bool(it);
    }

    void key(const QString& name)
    {
        xdotool({QStringLiteral("key"), name});
        wait(100);
    }

    QStringList wrap;   // a tool the app runs under
    QString atStepCmd;  // run with the app's pid and the step's name at each step's end
    qint64 pid_ = 0;

    // The app's own process, below the wrapping tool if there is one.
    qint64 appPid()
    {
        if (pid_ == 0 && appRunning())
            pid_ = descendantRunning(app.processId(), QStringLiteral("quendal"));
        return pid_;
    }

    void printUsage(const QString& what, const Usage& u)
    {
        std::printf("%s: rss %.1f MiB (anon %.1f, file %.1f, shmem %.1f), %d fds, %d threads\n", qPrintable(what),
                    u.rssMib, u.anonMib, u.fileMib, u.shmemMib, u.fds, u.threads);
        std::fflush(stdout);
    }

    // At a step's end: what the process holds, and the --at-step command.
    void stepDone(const QString& step, const Usage& u)
    {
        printUsage(step, u);
        if (atStepCmd.isEmpty() || !appRunning())
            return;
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral("sh"), {QStringLiteral("-c"), atStepCmd + QStringLiteral(" \"$0\" \"$1\""),
                                           QString::number(appPid()), step});
        probe.waitForFinished(300000);
    }

    bool start(const QString& binDir, const QString& sourceDir, const QString& media)
    {
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(home.path()).mkpath(QStringLiteral("data/quendal"));
        QFile prefs(home.filePath(QStringLiteral("data/quendal/preferences.json")));
        if (!prefs.open(QIODevice::WriteOnly))
            return false;
        // The phone-remote host on loopback only, on ports of this run's own.
        prefs.write(QStringLiteral("{\"remote_host_bind_address\": \"127.0.0.1\", \"remote_host_first_port\": %1}")
                        .arg(40000 + QCoreApplication::applicationPid() % 20000)
                        .toUtf8());
        prefs.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        provider.setProcessEnvironment(env);
        provider.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString enrichDir = work.filePath(QStringLiteral("enrichment"));
        QDir().mkpath(enrichDir + QStringLiteral("/config"));
        provider.start(binDir + QStringLiteral("/quendal-demo-provider"),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--media"), media,
                        QStringLiteral("--tmdb-token-file"), enrichDir + QStringLiteral("/config/tmdb.token")});
        if (!provider.waitForStarted(10000))
            return false;
        QByteArray banner;
        QElapsedTimer t;
        t.start();
        while (!banner.contains('\n') && t.elapsed() < 30000) {
            provider.waitForReadyRead(200);
            banner += provider.readAllStandardOutput();
        }
        const auto m =
            QRegularExpression(QStringLiteral("on http://127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(banner));
        if (!m.hasMatch())
            return false;
        port = m.captured(1);

        // The enrichment service on the demo's titles, as scripts/run starts it: the title pages
        // ask it, and without it they would ask the built-in address.
        enrichment.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        enrichment.start(QStringLiteral("bash"), {sourceDir + QStringLiteral("/scripts/demo-enrichment"), enrichDir,
                                                  QStringLiteral("http://127.0.0.1:") + port, binDir});
        QByteArray listening;
        t.restart();
        while (!listening.contains('\n') && enrichment.state() != QProcess::NotRunning && t.elapsed() < 180000) {
            enrichment.waitForReadyRead(200);
            listening += enrichment.readAllStandardOutput();
        }
        const auto served = QRegularExpression(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)"))
                                .match(QString::fromUtf8(listening));
        // A loopback port where nothing listens keeps the app off the built-in address.
        enrichmentUrl = served.hasMatch() ? served.captured(1) : QStringLiteral("http://127.0.0.1:9");
        if (!served.hasMatch())
            std::fprintf(stderr, "soak_bench: the enrichment service did not start; title pages go without it\n");

        QProcessEnvironment appEnv = QProcessEnvironment::systemEnvironment();
        appEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        appEnv.insert(QStringLiteral("HOME"), home.path());
        for (const char* dir : {"CONFIG", "DATA", "CACHE", "STATE"})
            appEnv.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(dir)),
                          home.filePath(QString::fromLatin1(dir).toLower()));
        appEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        appEnv.insert(QStringLiteral("QUENDAL_UI_DUMP"), dumpPath());
        appEnv.insert(QStringLiteral("metadata_worker_url"), enrichmentUrl);
        app.setProcessEnvironment(appEnv);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&app, &QProcess::readyRead, &app, [this] { appLog += app.readAll(); });
        if (wrap.isEmpty())
            app.start(binDir + QStringLiteral("/quendal"));
        else
            app.start(wrap.first(), wrap.mid(1) << binDir + QStringLiteral("/quendal"));
        if (!app.waitForStarted(10000))
            return false;
        return findWindow();
    }

    QByteArray appLog;

    // The largest shown window named Quendal (Qt gives a hidden 1x1 one the same name).
    bool findWindow()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && appRunning()) {
            const QString ids =
                run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^Quendal$")});
            qint64 best = 0;
            QString bestId;
            for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString geo = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id.trimmed()});
                const auto pos = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geo);
                const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geo);
                const qint64 area = size.captured(1).toLongLong() * size.captured(2).toLongLong();
                if (pos.hasMatch() && area > std::max<qint64>(1, best)) {
                    best = area;
                    bestId = id.trimmed();
                    windowX = pos.captured(1).toLongLong();
                    windowY = pos.captured(2).toLongLong();
                }
            }
            if (!bestId.isEmpty()) {
                // No window manager under Xvfb: the keyboard goes to the window as on a first click.
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), bestId});
                return true;
            }
            wait(250);
        }
        return false;
    }

    bool signIn()
    {
        if (!clickItem(QStringLiteral("disclaimerDialog/.*agreeButton"), 60000) ||
            !waitGone(QStringLiteral("disclaimerDialog")))
            return false;
        if (!clickItem(QStringLiteral("modeTab0")) || !clickItem(QStringLiteral("urlField/.*editor")))
            return false;
        if (!waitItem(QStringLiteral("urlField/.*editor"), 5000, [](const UiItem& it) { return it.focus; }))
            return false;
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                 QStringLiteral("http://127.0.0.1:%1/get.php?username=demo&password=demo&type=m3u_plus").arg(port)});
        if (!clickItem(QStringLiteral("connectButton")))
            return false;
        return waitItem(QStringLiteral("homePage/.*(movieTile|seriesTile|liveTile|quickTile)0"), 180000).has_value();
    }

    std::optional<Json> playerState()
    {
        const auto players = matchingItems(dump(), QStringLiteral("playerScreen"));
        if (players.isEmpty())
            return std::nullopt;
        return players.first().player;
    }

    // Until the player plays with its position moving: true then, false on its error panel or
    // after the time limit.
    bool waitPlaying(int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        qint64 firstPos = -1;
        while (t.elapsed() < timeoutMs && appRunning()) {
            if (const auto p = playerState()) {
                if (flag(*p, "hasError"))
                    return false;
                const qint64 pos = num(*p, "positionMs");
                if (flag(*p, "playing") && !flag(*p, "loading")) {
                    if (firstPos < 0)
                        firstPos = pos;
                    else if (pos > firstPos)
                        return true;
                }
            }
            wait(150);
        }
        return false;
    }

    // The title the player shows once it differs from `previous`; empty when it stays.
    QString waitTitleChange(const QString& previous, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && appRunning()) {
            if (const auto p = playerState();
                p && !str(*p, "currentTitle").isEmpty() && str(*p, "currentTitle") != previous)
                return str(*p, "currentTitle");
            wait(100);
        }
        return {};
    }

    // The Live tab, then by keys as on a remote: the panel's first row has the focus, Down to all
    // channels, Return, Right to the search field, Down to the first channel, Return.
    bool openLive()
    {
        if (!clickItem(QStringLiteral("tvTab1")))
            return false;
        const auto focused = [](const UiItem& it) { return it.focus; };
        if (!waitItem(QStringLiteral("categoryList/category___favorites__"), 60000, focused)) {
            fault(QStringLiteral("the Live tab's first row did not take the focus (focus on %1)").arg(focusedPath()));
            return false;
        }
        key(QStringLiteral("Down"));
        if (!waitItem(QStringLiteral("categoryList/category___all__"), 10000, focused)) {
            fault(QStringLiteral("Down did not reach all channels (focus on %1)").arg(focusedPath()));
            return false;
        }
        key(QStringLiteral("Return"));
        if (!waitItem(QStringLiteral("channelGrid/channel_1/tile"), 60000))
            return false;
        key(QStringLiteral("Right"));
        key(QStringLiteral("Down"));
        if (!waitItem(QStringLiteral("channelGrid/channel_0/tile"), 10000, focused)) {
            fault(QStringLiteral("the first channel did not take the focus (focus on %1)").arg(focusedPath()));
            return false;
        }
        key(QStringLiteral("Return"));
        return waitItem(QStringLiteral("playerScreen"), 15000).has_value();
    }

    bool leavePlayer()
    {
        for (int i = 0; i < 4 && appRunning(); ++i) {
            key(QStringLiteral("Escape"));
            if (waitGone(QStringLiteral("playerScreen"), 8000))
                return true;
        }
        return false;
    }

    bool backHome()
    {
        return clickItem(QStringLiteral("tvTab0")) && waitItem(QStringLiteral("homePage/.*movieTile0"), 60000);
    }

    QString focusedPath()
    {
        QString path = QStringLiteral("nothing");
        for (const UiItem& it : dump())
            if (it.focus)
                path = it.path;
        return path;
    }

    // The channel tile that has the focus, -1 for none.
    int focusedChannel()
    {
        static const QRegularExpression tile(QStringLiteral("channelGrid/channel_(\\d+)/tile$"));
        for (const UiItem& it : dump())
            if (const auto m = tile.match(it.path); it.focus && m.hasMatch())
                return m.captured(1).toInt();
        return -1;
    }

    // `count` channel changes as the Live tab makes them: back from the player to the channel
    // grid, an arrow to a neighbouring channel, Return. The arrows go round the first two rows
    // of the grid (five tiles a row): right along the first, down, left along the second, up.
    int changes = 0;
    bool zap(int count)
    {
        if (!openLive())
            return false;
        if (!waitPlaying()) {
            fault(QStringLiteral("the first channel did not play"));
            return false;
        }
        for (int i = 0; i < count && appRunning(); ++i) {
            int at = -1;
            if (leavePlayer()) {
                QElapsedTimer t;
                t.start();
                while ((at = focusedChannel()) < 0 && t.elapsed() < 10000)
                    wait(200);
            }
            if (at < 0 || at > 9) {
                fault(QStringLiteral("change %1: the focus is not on a channel of the first two rows after the "
                                     "player (focus on %2)")
                          .arg(changes + 1)
                          .arg(focusedPath()));
                return false;
            }
            key(at < 4    ? QStringLiteral("Right")
                : at == 4 ? QStringLiteral("Down")
                : at > 5  ? QStringLiteral("Left")
                          : QStringLiteral("Up"));
            key(QStringLiteral("Return"));
            if (!waitItem(QStringLiteral("playerScreen"), 15000)) {
                fault(QStringLiteral("change %1: Return opened no player (focus on %2)")
                          .arg(changes + 1)
                          .arg(focusedPath()));
                return false;
            }
            const QString now = waitTitleChange(QString(), 10000);
            ++changes;
            if (!waitPlaying())
                fault(QStringLiteral("change %1: \"%2\" %3")
                          .arg(changes)
                          .arg(now)
                          .arg(playerState() && flag(*playerState(), "hasError")
                                   ? QStringLiteral("showed the error panel")
                                   : QStringLiteral("did not play")));
            if (changes % 50 == 0)
                printUsage(QStringLiteral("after %1 changes (in the player)").arg(changes), usageOf(appPid()));
        }
        return leavePlayer();
    }

    bool titlePages(int count)
    {
        for (int i = 0; i < count && appRunning(); ++i) {
            if (!clickItem(QStringLiteral("homePage/.*movieTile%1").arg(i % 3), 60000) ||
                !waitItem(QStringLiteral("detailScreen/.*heading"), 30000,
                          [](const UiItem& it) { return !it.text.isEmpty(); })) {
                fault(QStringLiteral("title page %1 did not open").arg(i + 1));
                continue;
            }
            wait(800); // what the page asks for comes in
            key(QStringLiteral("Escape"));
            if (!waitGone(QStringLiteral("detailScreen")) || !waitItem(QStringLiteral("homePage/.*movieTile0"))) {
                fault(QStringLiteral("title page %1 did not close").arg(i + 1));
                return false;
            }
        }
        return true;
    }

    bool searches(int count)
    {
        static const char* const queries[] = {"midnight", "harbor",  "signal", "dark",  "neon",   "sport", "river",
                                              "garden",   "express", "silent", "paper", "nuit",   "music", "kids",
                                              "comedy",   "info",    "lune",   "doc",   "nature", "ombres"};
        for (int i = 0; i < count && appRunning(); ++i) {
            const QString q = QString::fromLatin1(queries[size_t(i) % std::size(queries)]);
            if (!clickItem(QStringLiteral("searchButton"), 30000) ||
                !waitItem(QStringLiteral("searchScreen/.*key_A"))) {
                fault(QStringLiteral("search %1: the search screen did not open").arg(i + 1));
                return false;
            }
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), q});
            if (!waitItem(QStringLiteral("searchScreen/.*resultRow0"), 30000))
                fault(QStringLiteral("search %1: \"%2\" found nothing").arg(i + 1).arg(q));
            key(QStringLiteral("Escape"));
            if (!waitGone(QStringLiteral("searchScreen")) || !waitItem(QStringLiteral("homePage/.*movieTile0"))) {
                fault(QStringLiteral("search %1: the search screen did not close").arg(i + 1));
                return false;
            }
        }
        return true;
    }

    // At rest on the home page: the fewest descriptors and threads seen over `ms` (the thread
    // pool lets its idle threads go after 30 s), and the memory at its end.
    Usage atRest(int ms)
    {
        Usage least = usageOf(appPid());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            wait(1000);
            const Usage u = usageOf(appPid());
            least.fds = std::min(least.fds, u.fds);
            least.threads = std::min(least.threads, u.threads);
            least.rssMib = u.rssMib;
        }
        return least;
    }

    void stop()
    {
        for (QProcess* p : {&app, &enrichment, &provider}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    QCommandLineParser cli;
    QCommandLineOption changesOpt(QStringLiteral("changes"), QStringLiteral("Channel changes."), QStringLiteral("N"),
                                  QStringLiteral("500"));
    QCommandLineOption titlesOpt(QStringLiteral("titles"), QStringLiteral("Title pages opened and closed."),
                                 QStringLiteral("N"), QStringLiteral("50"));
    QCommandLineOption searchesOpt(QStringLiteral("searches"), QStringLiteral("Searches."), QStringLiteral("N"),
                                   QStringLiteral("20"));
    QCommandLineOption mediaOpt(QStringLiteral("media"), QStringLiteral("Demo media folder (scripts/demo-media)."),
                                QStringLiteral("DIR"));
    QCommandLineOption sourceOpt(QStringLiteral("source"), QStringLiteral("The source tree (for scripts/)."),
                                 QStringLiteral("DIR"), QStringLiteral(QUENDAL_SOURCE_DIR));
    QCommandLineOption wrapOpt(QStringLiteral("wrap"),
                               QStringLiteral("A tool to run the app under, with its arguments."),
                               QStringLiteral("CMD"));
    QCommandLineOption atStepOpt(QStringLiteral("at-step"),
                                 QStringLiteral("Run at each step's end with the app's pid and the step."),
                                 QStringLiteral("CMD"));
    cli.addOptions({changesOpt, titlesOpt, searchesOpt, mediaOpt, sourceOpt, wrapOpt, atStepOpt});
    cli.addHelpOption();
    cli.process(qapp);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "soak_bench: needs an X display and a session bus (bash scripts/bench soak_bench)\n");
        return 2;
    }
    for (const char* tool : {"xdotool", "ffmpeg"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "soak_bench: %s is missing (scripts/setup installs it)\n", tool);
            return 2;
        }
    const int total = std::max(kBaselineChanges, cli.value(changesOpt).toInt());
    const QString binDir = QCoreApplication::applicationDirPath();

    Soak soak;
    soak.wrap = QProcess::splitCommand(cli.value(wrapOpt));
    soak.atStepCmd = cli.value(atStepOpt);
    QElapsedTimer clock;
    clock.start();
    if (!soak.start(binDir, cli.value(sourceOpt), cli.value(mediaOpt)) || !soak.signIn()) {
        std::fprintf(stderr, "soak_bench: the app did not reach its home page\n%s\n",
                     soak.appLog.right(3000).constData());
        soak.stop();
        return 1;
    }
    std::printf("home page after %.1f s\n", double(clock.elapsed()) / 1000.0);
    soak.stepDone(QStringLiteral("signed-in"), usageOf(soak.appPid()));

    bool ok = soak.zap(kBaselineChanges) && soak.backHome();
    const Usage baseline = soak.atRest(35000);
    const QStringList baselineFds = fdTargets(soak.appPid()), baselineThreads = threadNames(soak.appPid());
    const std::optional<double> baselineCache = imageCacheMib(soak.appPid());
    soak.stepDone(QStringLiteral("baseline at the home page after %1 changes").arg(soak.changes), baseline);
    ok = ok && soak.zap(total - kBaselineChanges) && soak.backHome();
    std::printf("%d channel changes done after %.0f s\n", soak.changes, double(clock.elapsed()) / 1000.0);
    soak.stepDone(QStringLiteral("changes"), usageOf(soak.appPid()));
    ok = ok && soak.titlePages(cli.value(titlesOpt).toInt());
    std::printf("title pages done after %.0f s\n", double(clock.elapsed()) / 1000.0);
    soak.stepDone(QStringLiteral("titles"), usageOf(soak.appPid()));
    ok = ok && soak.searches(cli.value(searchesOpt).toInt());
    std::printf("searches done after %.0f s\n", double(clock.elapsed()) / 1000.0);
    soak.stepDone(QStringLiteral("searches"), usageOf(soak.appPid()));
    if (!ok || !soak.appRunning())
        soak.fault(soak.appRunning()
                       ? QStringLiteral("a step could not be completed")
                       : QStringLiteral("the app ended: ") + QString::fromLocal8Bit(soak.appLog.right(2000)));
    // Longer at the end: the HTTP client keeps its last connection to the enrichment service (the
    // title pages' and the actor search's) open while idle, up to two minutes.
    const Usage end = soak.atRest(130000);
    const std::optional<double> endCache = imageCacheMib(soak.appPid());
    soak.stepDone(QStringLiteral("at the home page at the end"), end);
    // The decoded-image cache fills up to its cap over an evening by design; its share of the
    // growth is told apart, everything else counts.
    double cacheGrowth = 0;
    if (baselineCache && endCache) {
        cacheGrowth = *endCache - *baselineCache;
        std::printf("image cache: %.1f MiB at the baseline, %.1f MiB at the end (cap %d MiB)\n", *baselineCache,
                    *endCache, kImageCacheCapMib);
    } else {
        std::printf("image cache: not read (gdb could not call into the app); none of the growth is set apart\n");
    }
    for (const QString& fd : beyond(fdTargets(soak.appPid()), baselineFds))
        std::printf("descriptor beyond the baseline: %s\n", qPrintable(fd));
    for (const QString& fd : beyond(baselineFds, fdTargets(soak.appPid())))
        std::printf("descriptor of the baseline gone: %s\n", qPrintable(fd));
    for (const QString& t : beyond(threadNames(soak.appPid()), baselineThreads))
        std::printf("thread beyond the baseline: %s\n", qPrintable(t));
    const int playerErrors = int(soak.appLog.count("[player] playback error"));
    std::printf("player log: %d playback error lines\n", playerErrors);
    soak.stop();
    std::printf("goal: rss_growth_beside_image_cache_mib < 30, no fd or thread growth, no errors\n");
    // A playback error the player logged is an error of the run, though the step went on.
    const double growth = end.rssMib - baseline.rssMib;
    std::printf("rss_growth_mib=%.1f image_cache_growth_mib=%.1f rss_growth_beside_image_cache_mib=%.1f fd_growth=%d "
                "thread_growth=%d errors=%d\n",
                growth, cacheGrowth, growth - cacheGrowth, end.fds - baseline.fds, end.threads - baseline.threads,
                soak.errors + playerErrors);
    return 0;
}
