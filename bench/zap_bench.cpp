// zap_bench: time from opening the player to its first video frame, for a live channel and a
// movie of the demo provider, beside two limits measured in the same run, the runs alternated:
// bare libmpv in this process (a core started with the engine's own options, then each option our
// open set, once, and the same loadfile) and the mpv command-line player opening the same URLs
// with the same cache options. All decode to the null outputs and wait for the same engine event
// (the log line of the first shown frame), so the figures are the network, demuxer and decoder
// start-up that users wait through, and what our player adds to it. The last line is
// "live_ratio=X vod_ratio=Y floor=bare_libmpv inproc_live_ratio=A inproc_vod_ratio=B": ours over
// mpv's medians, then ours over bare libmpv's, the floor; "floor beaten" follows when ours is more
// than 5 % under it. Each step from the open to the first frame is printed, ours beside bare.
//   zap_bench [--media DIR] [--runs N] [--mpv PATH]
#include "base/app_paths.h"
#include "base/detached.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"
#include "screens/player/player_screen.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGiveUpMs = 30000;
constexpr const char* kFirstFrame = "first video frame after restart shown";

// What our open handed to libmpv up to its first frame: each property with the value it was left
// at (in the order first set), and the last loadfile.
struct OpenRecord {
    std::vector<std::pair<std::string, std::string>> properties;
    QStringList loadfile;
    void set(const QString& name, const QString& value)
    {
        for (auto& [n, v] : properties)
            if (n == name.toStdString()) {
                v = value.toStdString();
                return;
            }
        properties.emplace_back(name.toStdString(), value.toStdString());
    }
};

// Runs the event loop until `done` holds or the time is up; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The player's own per-open cache options, as mpv command-line options.
QStringList cacheOptions(bool live)
{
    const QStringList common{QStringLiteral("--cache=yes"), QStringLiteral("--network-timeout=30"),
                             QStringLiteral("--force-seekable=yes"),
                             QStringLiteral("--user-agent=") + QString::fromUtf8(PlayerScreenState::kUserAgent),
                             QStringLiteral("--demuxer-lavf-o=") + MpvEngine::networkDemuxerOptions()};
    if (live)
        return common +
               QStringList{QStringLiteral("--demuxer-max-bytes=80000000"),
                           QStringLiteral("--demuxer-max-back-bytes=20000000"),
                           QStringLiteral("--demuxer-readahead-secs=20"),
                           QStringLiteral("--cache-secs=45"),
                           QStringLiteral("--stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_delay_max=5"),
                           QStringLiteral("--hr-seek=no")};
    return common + QStringList{QStringLiteral("--demuxer-max-bytes=268435456"),
                                QStringLiteral("--demuxer-max-back-bytes=134217728"),
                                QStringLiteral("--demuxer-readahead-secs=90"),
                                QStringLiteral("--cache-secs=180"),
                                QStringLiteral("--stream-lavf-o=seekable=1,reconnect=1,reconnect_streamed=1,"
                                               "reconnect_delay_max=5,multiple_requests=1"),
                                QStringLiteral("--hr-seek=yes"),
                                QStringLiteral("--demuxer-seekable-cache=yes")};
}

// When each step of our open before its loadfile was handed to libmpv, in milliseconds from the
// open: where the time before the loadfile goes.
struct Timeline {
    qint64 engineAt = -1, stopAt = -1, firstSetAt = -1, lastSetAt = -1;
    int sets = 0;
};

// Each step from the open to the first frame, ours and bare alike: when each property set and
// command was handed to libmpv (the first time), and when libmpv first logged each of the
// milestones below, in milliseconds from the open.
struct Steps {
    std::vector<std::pair<std::string, qint64>> at;
    void mark(const std::string& step, qint64 ms)
    {
        for (const auto& [name, _] : at)
            if (name == step)
                return;
        at.emplace_back(step, ms);
    }
    // A log line of libmpv's: its first line per module, and the milestones of an open.
    void logged(const QString& prefix, const QString& text, qint64 ms)
    {
        static const char* const kMilestones[] = {"Opening done",
                                                  "Detected file format",
                                                  "Starting playback",
                                                  "Using software decoding",
                                                  "Using hardware decoding",
                                                  "VO:",
                                                  "AO:",
                                                  kFirstFrame};
        mark("log [" + prefix.toStdString() + "] first line", ms);
        for (const char* m : kMilestones)
            if (text.startsWith(QLatin1String(m)))
                mark(std::string("log \"") + m + "\"", ms);
    }
};

// Ours: the player screen's whole opening (engine creation, both property passes, the open)
// until the engine has shown the first video frame.
qint64 oursOnce(const QString& url, OpenRecord* record, qint64* loadfileAt, Timeline* timeline, Steps* steps)
{
    QElapsedTimer t;
    *loadfileAt = -1;
    PlayerScreenState s;
    s.setProperty("title", QStringLiteral("bench"));
    s.setProperty("url", url);
    bool frame = false;
    QObject::connect(&s, &PlayerScreenState::engineChanged, &s, [&] {
        MpvEngine* e = s.engine();
        if (!e)
            return;
        timeline->engineAt = t.elapsed();
        steps->mark("engine made", timeline->engineAt);
        QObject::connect(e, &MpvEngine::commandSent, &s, [&t, steps](const QStringList& args) {
            steps->mark("command " + args.value(0).toStdString(), t.elapsed());
        });
        // A property set again (the second pass, or a change once the file plays) is a step too.
        QObject::connect(e, &MpvEngine::propertySetSent, &s, [&t, steps](const QString& n, const QString& v) {
            const std::string first =
                "set " + n.toStdString() + (n == QLatin1String("pause") ? "=" + v.toStdString() : "");
            std::string step = first;
            const auto done = [&] {
                return std::any_of(steps->at.begin(), steps->at.end(), [&](const auto& d) { return d.first == step; });
            };
            for (int again = 2; done(); ++again)
                step = first + " #" + std::to_string(again);
            steps->mark(step, t.elapsed());
        });
        QObject::connect(e, &MpvEngine::logMessage, &s,
                         [&t, steps](const QString& prefix, const QString&, const QString& text) {
                             steps->logged(prefix, text, t.elapsed());
                         });
        QObject::connect(e, &MpvEngine::commandSent, &s, [&t, loadfileAt, timeline](const QStringList& args) {
            if (*loadfileAt < 0 && args.value(0) == QString::fromUtf8(mpv_names::kLoadfile))
                *loadfileAt = t.elapsed();
            if (timeline->stopAt < 0 && args.value(0) == QString::fromUtf8(mpv_names::kStop))
                timeline->stopAt = t.elapsed();
        });
        QObject::connect(e, &MpvEngine::propertySetSent, &s, [&t, loadfileAt, timeline] {
            if (*loadfileAt >= 0)
                return;
            timeline->lastSetAt = t.elapsed();
            if (timeline->firstSetAt < 0)
                timeline->firstSetAt = timeline->lastSetAt;
            ++timeline->sets;
        });
        if (record) {
            QObject::connect(e, &MpvEngine::propertySetSent, &s, [&frame, record](const QString& n, const QString& v) {
                if (!frame)
                    record->set(n, v);
            });
            QObject::connect(e, &MpvEngine::commandSent, &s, [&frame, record](const QStringList& args) {
                if (!frame && args.value(0) == QString::fromUtf8(mpv_names::kLoadfile))
                    record->loadfile = args;
            });
        }
        // What the video view would do, headless: decode video into the null output.
        async::detached(e->setProperty(QString::fromUtf8(mpv_names::kAo), QStringLiteral("null")));
        async::detached(e->setProperty(QString::fromUtf8(mpv_names::kVid), QStringLiteral("auto")));
        // The same milestone as mpv's below: its log line once the first frame was shown.
        mpv_request_log_messages(e->core()->handle(), "v");
        QObject::connect(e, &MpvEngine::logMessage, &s, [&frame](const QString&, const QString&, const QString& text) {
            frame = frame || text.startsWith(QLatin1String(kFirstFrame));
        });
    });
    t.start();
    s.initState();
    const bool ok = waitFor([&] { return frame; }, kGiveUpMs);
    const qint64 ms = t.elapsed();
    s.dispose();
    waitFor([] { return MpvEngine::liveCores() == 0; }, kGiveUpMs);
    return ok ? ms : -1;
}

// Bare libmpv: from creating a core until it logs its first shown frame, with nothing of ours
// between: the engine's start options, the options our open left set, the same loadfile.
// What our engine observes from its start, for the bare run that observes them too (to tell what
// the observations cost from what the rest of ours costs).
const char* const kEngineObserved[] = {mpv_names::kPause,
                                       mpv_names::kTimePos,
                                       mpv_names::kDuration,
                                       mpv_names::kPlaylistPlayingPos,
                                       mpv_names::kVolume,
                                       mpv_names::kSpeed,
                                       mpv_names::kCoreIdle,
                                       mpv_names::kPausedForCache,
                                       mpv_names::kDemuxerCacheTime,
                                       mpv_names::kCacheBufferingState,
                                       mpv_names::kAudioParams,
                                       mpv_names::kAudioBitrate,
                                       mpv_names::kAudioDevice,
                                       mpv_names::kVideoParams,
                                       mpv_names::kTrackList,
                                       mpv_names::kEofReached,
                                       mpv_names::kIdleActive,
                                       mpv_names::kSubText,
                                       mpv_names::kSecondarySubText};

qint64 bareOnce(const OpenRecord& record, qint64* loadfileAt, Steps* steps, bool observe = false)
{
    QElapsedTimer t;
    t.start();
    mpv_handle* h = mpv_create();
    if (!h)
        return -1;
    const MpvEngine::StartOptions start = MpvEngine::startOptions(MpvEngine::playerOptions());
    for (const auto& [name, value] : start.beforeStart)
        mpv_set_option_string(h, name, value.c_str());
    if (mpv_initialize(h) < 0) {
        mpv_terminate_destroy(h);
        return -1;
    }
    for (const auto& [name, value] : start.afterStart)
        mpv_set_option_string(h, name, value.c_str());
    steps->mark("engine made", t.elapsed());
    mpv_request_log_messages(h, "v");
    if (observe)
        for (quint64 i = 0; i < std::size(kEngineObserved); ++i)
            mpv_observe_property(h, i + 1, kEngineObserved[i], MPV_FORMAT_NODE);
    // One after another, each awaited (the call returns once the core took it), in our order.
    for (const auto& [name, value] : record.properties) {
        mpv_set_property_string(h, name.c_str(), value.c_str());
        steps->mark("set " + name, t.elapsed());
    }
    std::vector<QByteArray> bytes;
    for (const QString& a : record.loadfile)
        bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    bool frame = false;
    *loadfileAt = t.elapsed();
    if (mpv_command(h, argv.data()) >= 0) {
        steps->mark("command " + record.loadfile.value(0).toStdString(), t.elapsed());
        while (!frame && t.elapsed() < kGiveUpMs) {
            const mpv_event* e = mpv_wait_event(h, 0.1);
            if (e->event_id == MPV_EVENT_LOG_MESSAGE) {
                const auto* m = static_cast<const mpv_event_log_message*>(e->data);
                steps->logged(QString::fromUtf8(m->prefix), QString::fromUtf8(m->text).trimmed(), t.elapsed());
                frame = QByteArray(m->text).startsWith(kFirstFrame);
            }
        }
    }
    const qint64 ms = t.elapsed();
    mpv_terminate_destroy(h);
    return frame ? ms : -1;
}

// mpv: from starting the program until it logs its first shown frame.
qint64 mpvOnce(const QString& mpv, const QString& url, bool live)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--no-config"),
                     QStringLiteral("--vo=null"),
                     QStringLiteral("--ao=null"),
                     QStringLiteral("--ytdl=no"),
                     QStringLiteral("--frames=1"),
                     QStringLiteral("--term-osd=no"),
                     QStringLiteral("--msg-level=all=warn,cplayer=v")};
    args << cacheOptions(live) << url;
    bool frame = false;
    QByteArray out;
    QObject::connect(&p, &QProcess::readyRead, &p, [&] {
        out += p.readAll();
        frame = frame || out.contains(kFirstFrame);
    });
    QElapsedTimer t;
    t.start();
    p.start(mpv, args);
    if (!p.waitForStarted(5000))
        return -1;
    // Older builds may not log the line; --frames=1 makes them quit right after that frame.
    const bool ok = waitFor([&] { return frame || p.state() == QProcess::NotRunning; }, kGiveUpMs);
    const qint64 ms = t.elapsed();
    p.kill();
    p.waitForFinished(5000);
    return ok && (frame || p.exitCode() == 0) ? ms : -1;
}

double median(QList<qint64> v)
{
    v.removeIf([](qint64 x) { return x < 0; });
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? double(v.at(n / 2)) : (double(v.at(n / 2 - 1)) + double(v.at(n / 2))) / 2.0;
}

QString joined(const QList<qint64>& v)
{
    QStringList s;
    for (qint64 x : v)
        s << (x < 0 ? QStringLiteral("fail") : QString::number(x));
    return s.join(QLatin1Char(' '));
}

// The steps' medians, ours beside bare libmpv's, in the order of ours' medians.
void printSteps(const char* name, const std::vector<Steps>& ours, const std::vector<Steps>& bare)
{
    const auto medianOf = [](const std::vector<Steps>& runs, const std::string& step) {
        QList<qint64> v;
        for (const Steps& s : runs)
            for (const auto& [n, ms] : s.at)
                if (n == step)
                    v << ms;
        return median(v);
    };
    std::vector<std::pair<double, std::string>> rows;
    for (const std::vector<Steps>* runs : {&ours, &bare})
        for (const Steps& s : *runs)
            for (const auto& [n, ms] : s.at)
                if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.second == n; })) {
                    const double o = medianOf(ours, n);
                    rows.emplace_back(o >= 0 ? o : medianOf(bare, n), n);
                }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::printf("%s steps, median ms from the open (ours | bare libmpv; - where one has no such step):\n", name);
    for (const auto& [_, step] : rows) {
        const double o = medianOf(ours, step), b = medianOf(bare, step);
        std::printf("  %-48s %7s | %7s\n", step.c_str(), o < 0 ? "-" : qPrintable(QString::number(o, 'f', 0)),
                    b < 0 ? "-" : qPrintable(QString::number(b, 'f', 0)));
    }
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    QCommandLineOption media(QStringLiteral("media"), QStringLiteral("Demo media folder (scripts/demo-media)."),
                             QStringLiteral("DIR"), QDir::homePath() + QStringLiteral("/.cache/quendal/demo-media"));
    QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per case."), QStringLiteral("N"),
                            QStringLiteral("5"));
    QCommandLineOption mpv(QStringLiteral("mpv"), QStringLiteral("The mpv program."), QStringLiteral("PATH"),
                           QStringLiteral("mpv"));
    cli.addOptions({media, runs, mpv});
    cli.addHelpOption();
    cli.process(app);

    QTemporaryDir home;
    AppPaths::setRoot(home.path()); // the last live channel of this run stays out of the user's folders

    const quint16 port = freePort();
    QProcess provider;
    provider.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quendal-demo-provider"),
                   {QStringLiteral("--port"), QString::number(port), QStringLiteral("--media"), cli.value(media)});
    if (!provider.waitForStarted(5000)) {
        std::fprintf(stderr, "zap_bench: cannot start quendal-demo-provider next to this program\n");
        return 1;
    }
    const bool up = waitFor(
        [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(100);
        },
        10000);
    if (!up) {
        std::fprintf(stderr, "zap_bench: the demo provider did not listen\n");
        return 1;
    }

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    struct Case {
        const char* name = "";
        QString url;
        bool live = false;
        QList<qint64> ours, bare, theirs, bareObserving;
        QList<qint64> oursLoadfile, bareLoadfile; // when each sent its loadfile
        OpenRecord record;
        QList<qint64> engineAt, stopAt, firstSetAt, lastSetAt;
        int sets = 0;
        std::vector<Steps> oursSteps, bareSteps, observingSteps;
    };
    Case cases[2];
    cases[0].name = "live";
    cases[0].url = base + QStringLiteral("/live/demo/demo/1.ts");
    cases[0].live = true;
    cases[1].name = "vod";
    cases[1].url = base + QStringLiteral("/movie/demo/demo/1.mkv");
    cases[1].live = false;
    const int n = qMax(1, cli.value(runs).toInt());
    for (auto& c : cases) {
        // Alternating runs share whatever the machine is doing at the time.
        for (int i = 0; i < n; ++i) {
            const auto ours = [&] {
                qint64 sent = -1;
                Timeline timeline;
                c.oursSteps.emplace_back();
                c.ours << oursOnce(c.url, i == 0 ? &c.record : nullptr, &sent, &timeline, &c.oursSteps.back());
                c.oursLoadfile << sent;
                c.engineAt << timeline.engineAt;
                c.stopAt << timeline.stopAt;
                c.firstSetAt << timeline.firstSetAt;
                c.lastSetAt << timeline.lastSetAt;
                c.sets = timeline.sets;
            };
            const auto bare = [&] {
                qint64 sent = -1;
                c.bareSteps.emplace_back();
                c.bare << (c.record.loadfile.isEmpty() ? -1 : bareOnce(c.record, &sent, &c.bareSteps.back()));
                c.bareLoadfile << sent;
            };
            const auto observing = [&] {
                qint64 sent = -1;
                c.observingSteps.emplace_back();
                c.bareObserving << (c.record.loadfile.isEmpty()
                                        ? -1
                                        : bareOnce(c.record, &sent, &c.observingSteps.back(), /*observe=*/true));
            };
            // Ours first in the first round, which records what the bare runs replay; then the
            // order turns each round, so none always finds the machine (and the demo provider) as
            // another left it.
            const std::function<void()> order[] = {ours, bare, observing};
            for (int k = 0; k < 3; ++k)
                order[(i + k) % 3]();
            c.theirs << mpvOnce(cli.value(mpv), c.url, c.live);
        }
        std::printf("%s ours_ms: %s\n%s bare_ms: %s\n%s mpv_ms:  %s\n", c.name, qPrintable(joined(c.ours)), c.name,
                    qPrintable(joined(c.bare)), c.name, qPrintable(joined(c.theirs)));
        std::printf("%s median: ours %.0f ms, bare libmpv %.0f ms, mpv %.0f ms\n", c.name, median(c.ours),
                    median(c.bare), median(c.theirs));
        std::printf("%s loadfile sent after (median): ours %.0f ms, bare libmpv %.0f ms\n", c.name,
                    median(c.oursLoadfile), median(c.bareLoadfile));
        std::printf("%s ours before the loadfile (median ms from the open): engine made %.0f, first stop %.0f, "
                    "property sets handed to libmpv %.0f to %.0f (%d sets)\n",
                    c.name, median(c.engineAt), median(c.stopAt), median(c.firstSetAt), median(c.lastSetAt), c.sets);
        printSteps(c.name, c.oursSteps, c.bareSteps);
        std::printf("%s bare libmpv observing the engine's %zu properties: %s ms, median %.0f ms; its steps:\n", c.name,
                    std::size(kEngineObserved), qPrintable(joined(c.bareObserving)), median(c.bareObserving));
        printSteps(c.name, c.oursSteps, c.observingSteps);
    }
    provider.kill();
    provider.waitForFinished(5000);
    auto ratio = [](const QList<qint64>& ours, const QList<qint64>& limit) {
        const double o = median(ours), t = median(limit);
        return o < 0 || t <= 0 ? -1.0 : o / t;
    };
    const double live = ratio(cases[0].ours, cases[0].bare), vod = ratio(cases[1].ours, cases[1].bare);
    std::printf("goal: inproc ratios <= 1.10\n");
    std::printf("live_ratio=%.2f vod_ratio=%.2f floor=bare_libmpv inproc_live_ratio=%.2f inproc_vod_ratio=%.2f%s\n",
                ratio(cases[0].ours, cases[0].theirs), ratio(cases[1].ours, cases[1].theirs), live, vod,
                (live >= 0 && live < 0.95) || (vod >= 0 && vod < 0.95) ? " floor beaten" : "");
    return 0;
}
