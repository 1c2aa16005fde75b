// The recovery ladders on the real engine (vo=null) against the fault-injecting media server, with
// the Clock sped up so the ladder's waits and the watchdogs take a fraction of their time.
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "player/mpv_names.h"
#include "screens/player/player_recovery.h"
#include "screens/player/player_resume.h"
#include "screens/player/player_screen.h"
#include "services/provider/xtream_service.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr double kScale = 10;

// The account check's answer, set by the test.
class AccountService : public XtreamService {
public:
    AccountService()
        : XtreamService(XtreamConfig{QStringLiteral("t"), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("u"),
                                     QStringLiteral("p")})
    {
    }
    UserInfo info;
    int asked = 0;
    QCoro::Task<UserInfo> getAccountInfo() override
    {
        ++asked;
        co_return info;
    }
};

QStringList logLines(const QString& start)
{
    QStringList out;
    for (const auto& l : AppLog::lines())
        if (l.contains(start))
            out << l;
    return out;
}

// Consecutive requests of one path count once: an open may ask more than once.
QStringList opened(const QStringList& paths)
{
    QStringList out;
    for (const auto& p : paths)
        if (out.isEmpty() || out.last() != p)
            out << p;
    return out;
}

} // namespace

class TstPlayerRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerScreenState> open(const QString& path, XtreamService* service = nullptr)
    {
        auto s = std::make_unique<PlayerScreenState>();
        s->setProperty("title", QStringLiteral("Item"));
        s->setProperty("url", media_.url(path).toString());
        if (service)
            s->setService(service);
        s->initState();
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        movie_ = test_media::movie();
        live_ = test_media::transportStream();
        QVERIFY(!movie_.isEmpty() && !live_.isEmpty());
        media_.serve(QStringLiteral("/live/u/p/5.ts"), live_);
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie_);
        connect(&media_, &MediaServer::requested, this, [this](const QString& p) { requests_ << p; });
    }
    void init()
    {
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
        media_.recover();
        media_.resume();
        requests_.clear();
        AppLog::clear();
        Clock::setScale(kScale);
    }
    void cleanup() { Clock::reset(); }

    void ladderUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("steps"); // the URLs of steps 1 to 5
        QTest::newRow("live .ts") << "http://h/live/u/p/5.ts"
                                  << QStringList{"http://h/live/u/p/5.ts", "http://h/live/u/p/5.m3u8",
                                                 "http://h/live/u/p/5.ts", "http://h/live/u/p/5.ts",
                                                 "http://h/live/u/p/5.ts"};
        QTest::newRow("live .m3u8") << "http://h/live/u/p/5.m3u8"
                                    << QStringList{"http://h/live/u/p/5.m3u8", "http://h/live/u/p/5.ts",
                                                   "http://h/live/u/p/5.m3u8", "http://h/live/u/p/5.m3u8",
                                                   "http://h/live/u/p/5.m3u8"};
        QTest::newRow("movie .mkv") << "http://h/movie/u/p/1.mkv"
                                    << QStringList{"http://h/movie/u/p/1.mkv", "http://h/movie/u/p/1.mkv",
                                                   "http://h/movie/u/p/1.mkv", "http://h/movie/u/p/1.mp4",
                                                   "http://h/movie/u/p/1.mkv"};
        QTest::newRow("episode .mp4") << "http://h/series/u/p/2.mp4"
                                      << QStringList{"http://h/series/u/p/2.mp4", "http://h/series/u/p/2.mp4",
                                                     "http://h/series/u/p/2.mp4", "http://h/series/u/p/2.mkv",
                                                     "http://h/series/u/p/2.mp4"};
    }
    void ladderUrls()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, steps);
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(player_recovery::ladderUrl(url, n), steps.at(n - 1));
    }

    void audioDevices_data()
    {
        QTest::addColumn<QVariantList>("devices");
        QTest::addColumn<QString>("builtin");
        QTest::addColumn<QString>("tv");
        auto d = [](const char* name, const char* description) {
            return QVariantMap{{"name", QString::fromUtf8(name)}, {"description", QString::fromUtf8(description)}};
        };
        QTest::newRow("none") << QVariantList{d("auto", "Autoselect device")} << ""
                              << "";
        QTest::newRow("speakers and HDMI")
            << QVariantList{d("auto", "Autoselect device"),
                            d("pulse/alsa_output.pci-0000_00_1f.3.hdmi-stereo", "Built-in Audio Digital Stereo (HDMI)"),
                            d("pulse/alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo")}
            << "pulse/alsa_output.pci-0000_00_1f.3.analog-stereo"
            << "pulse/alsa_output.pci-0000_00_1f.3.hdmi-stereo";
        QTest::newRow("DisplayPort only")
            << QVariantList{d("pipewire/dp", "Built-in Audio DisplayPort"), d("alsa/lg", "LG TV SSCR2")} << ""
            << "pipewire/dp";
        QTest::newRow("by name") << QVariantList{d("coreaudio/BuiltInSpeakerDevice", "Speakers")}
                                 << "coreaudio/BuiltInSpeakerDevice"
                                 << "";
    }
    void audioDevices()
    {
        QFETCH(QVariantList, devices);
        QFETCH(QString, builtin);
        QFETCH(QString, tv);
        const auto list = player_recovery::devicesFrom(devices);
        QCOMPARE(player_recovery::builtinDevice(list).value_or(AudioDevice{}).name, builtin);
        QCOMPARE(player_recovery::tvDevice(list).value_or(AudioDevice{}).name, tv);
    }

    // A 404 at every open: one step per failed open, the sixth shows the final text.
    void ladderOnNotFound()
    {
        media_.failWith(404);
        auto s = open(QStringLiteral("/live/u/p/5.ts"));
        int loads = 0;
        QObject counting; // the count goes with this scope, also when a check below ends it early
        connect(s->engine(), &MpvEngine::commandSent, &counting,
                [&loads](const QStringList& a) { loads += a.value(0) == QLatin1String(mpv_names::kLoadfile); });
        QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 60000);
        const QStringList attempts = logLines(QStringLiteral("playback error (attempt "));
        // Every failed open takes one step, whichever ladder made the open. On a slow machine the
        // stall watchdog may reconnect in the middle of the ladder: its open and the ladder's next
        // one replace each other, and a replaced open takes no step.
        const qsizetype reconnects = logLines(QStringLiteral("stall watchdog: reconnect #")).size();
        QVERIFY2(attempts.size() <= loads && attempts.size() >= loads - reconnects,
                 qPrintable(QStringLiteral("%1 steps for %2 opens and %3 reconnects")
                                .arg(attempts.size())
                                .arg(loads)
                                .arg(reconnects)));
        QVERIFY(attempts.size() >= 6);
        for (int i = 0; i < attempts.size(); ++i)
            QVERIFY2(attempts.at(i).contains(QStringLiteral("(attempt %1)").arg(qMin(i + 1, 6))),
                     qPrintable(attempts.at(i)));
        QVERIFY(requests_.contains(QStringLiteral("/live/u/p/5.m3u8")));
        if (attempts.size() == 6 && reconnects == 0)
            QCOMPARE(opened(requests_), (QStringList{"/live/u/p/5.ts", "/live/u/p/5.m3u8", "/live/u/p/5.ts"}));
        const QString last = attempts.last().section(QStringLiteral("(attempt 6): "), 1);
        const QString expected = last.contains(QLatin1String("Failed to open"))
                                     ? app_strings::tr(QStringLiteral("player.providerRefused"))
                                     : app_strings::tr(QStringLiteral("player.failed")) + QStringLiteral("\n\n") + last;
        QCOMPARE(s->errorMessage(), expected);
        QTRY_VERIFY(!s->loading()); // the panel's state may settle a frame after its text
        const int loadsAtPanel = loads;
        QTest::qWait(2000); // the stall watchdog's time, scaled: the panel is the end
        QCOMPARE(loads, loadsAtPanel);
        s->dispose();
    }

    // A decoder that fails before the engine falls back to another (the hardware probe on a
    // machine without one) reports at error level, and then frames come: nothing is re-opened.
    void errorLineFollowedByFramesIsNoFailedOpen_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limitMs"); // the stall limit of the kind
        QTest::newRow("live") << QStringLiteral("/live/u/p/5.ts") << 12000;
        QTest::newRow("movie") << QStringLiteral("/movie/u/p/1.mkv") << 25000;
    }
    void errorLineFollowedByFramesIsNoFailedOpen()
    {
        QFETCH(QString, path);
        QFETCH(int, limitMs);
        // Slower than the other cases: a busy machine must still see a first frame in time.
        constexpr double scale = 2;
        Clock::setScale(scale);
        auto s = std::make_unique<PlayerScreenState>();
        s->setProperty("title", QStringLiteral("Item"));
        s->setProperty("url", media_.url(path).toString());
        bool said = false;
        QElapsedTimer sinceSaid;
        s->initState();
        MpvEngine* engine = s->engine();
        QObject scope; // the engine outlives this test when it fails early
        // Said as the file starts, before its first frame, as the decoder's probe does.
        connect(engine, &MpvEngine::bufferingChanged, &scope, [&](bool buffering) {
            if (buffering && !said && engine->currentFile() != 0) {
                said = true;
                sinceSaid.start();
                engine->injectLog(QStringLiteral("vd"), QStringLiteral("error"),
                                  QStringLiteral("Could not open codec."));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(said, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(s->positionMs() >= 2000, 60000);
        // Past the stall limit, with frames flowing all along.
        QTest::qWait(qMax<int>(0, int(limitMs / scale) + 1000 - int(sinceSaid.elapsed())));
        QVERIFY(!s->hasError());
        QVERIFY(!s->loading());
        QVERIFY2(logLines(QStringLiteral("playback error (attempt ")).isEmpty(),
                 qPrintable(logLines(QStringLiteral("playback error (attempt ")).join(QLatin1Char('\n'))));
        QCOMPARE(logLines(QStringLiteral("playing on after: Could not open codec.")).size(), 1);
        // A busy machine may see the stall watchdog reconnect the same stream; no other URL is tried.
        QCOMPARE(opened(requests_), QStringList{path});
        s->dispose();
    }

    void refusedConnectionThenRecovers()
    {
        media_.refuse(true);
        auto s = open(QStringLiteral("/live/u/p/5.ts"));
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("playback error (attempt 1)")).isEmpty(), 30000);
        media_.recover();
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->producingFrames() && !s->loading(), 60000);
        QVERIFY(!s->hasError());
        QTRY_COMPARE_WITH_TIMEOUT(s->recovery().retryAttempt(), 0, 10000); // playing again resets the ladder
        s->dispose();
    }

    void connectionLimit_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("limited");
        QTest::newRow("2 of 2") << 2 << 2 << true;
        QTest::newRow("1 of 2") << 1 << 2 << false;
    }
    void connectionLimit()
    {
        QFETCH(int, active);
        QFETCH(int, max);
        QFETCH(bool, limited);
        auto service = std::make_shared<AccountService>();
        service->info.status = QStringLiteral("Active");
        service->info.activeConnections = active;
        service->info.maxConnections = max;
        media_.failWith(503);
        auto s = open(QStringLiteral("/live/u/p/5.ts"), service.get());
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("playback error (attempt 1)")).isEmpty(), 30000);
        const QString first = logLines(QStringLiteral("playback error (attempt 1)")).constFirst();
        if (!QRegularExpression(QStringLiteral("Failed to open|Failed to recognize file format|503|busy"))
                 .match(first)
                 .hasMatch())
            QSKIP("this libmpv words the failed open differently");
        if (limited) {
            QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 10000);
            QCOMPARE(s->errorMessage(), app_strings::tr(QStringLiteral("player.connLimit"),
                                                        {{"a", QString::number(active)}, {"m", QString::number(max)}}));
            const int requests = requests_.size();
            QTest::qWait(500); // 5 s of the ladder's time
            QCOMPARE(requests_.size(), requests);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("playback error (attempt 2)")).isEmpty(), 30000);
            QVERIFY(s->recovery().retryAttempt() >= 1);
        }
        QCOMPARE(service->asked, 1);
        s->dispose();
    }

    void stallMidStreamReconnects()
    {
        media_.stallNext(60 * 1024); // the first answer stops after 60 KiB; the reconnect is served
        auto s = open(QStringLiteral("/live/u/p/5.ts"));
        QTRY_VERIFY_WITH_TIMEOUT(media_.heldConnections() > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("stall watchdog: reconnect #1 (live)")).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->producingFrames() && !s->loading(), 60000);
        QVERIFY(!s->hasError());
        s->dispose();
    }

    // The clock stops while frames flow (speed 0.01): audio recovery, then a reconnect that comes
    // back to where the user had seeked to.
    void freezeReconnectsWhereTheUserWas()
    {
        auto s = open(QStringLiteral("/movie/u/p/1.mkv"));
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->producingFrames() && s->durationMs() > 0, 30000);
        QList<qint64> seeks;
        connect(s->engine(), &MpvEngine::commandSent, this, [&seeks](const QStringList& a) {
            if (a.value(0) == QLatin1String(mpv_names::kSeek))
                seeks << qint64(std::llround(a.value(1).toDouble() * 1000));
        });
        s->seekTo(3000);
        QVERIFY(s->resume().userSeeked());
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->positionMs() >= 2900, 15000);
        s->engine()->setProperty(QString::fromUtf8(mpv_names::kSpeed), QStringLiteral("0.01"));
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("freeze detected: playing but clock stuck")).isEmpty(),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!logLines(QStringLiteral("freeze persists — reconnecting stream")).isEmpty(), 60000);
        QVERIFY(!s->resume().userSeeked()); // the reconnect set its own target
        const qsizetype before = seeks.size();
        QTRY_VERIFY_WITH_TIMEOUT(seeks.size() > before && s->resume().resumeDone(), 30000);
        QVERIFY2(seeks.last() >= 2900 && seeks.last() <= 3500, qPrintable(QString::number(seeks.last())));
        QTRY_VERIFY_WITH_TIMEOUT(s->engine()->positionMs() >= 2900, 30000);
        s->dispose();
    }

private:
    TestHome home_;
    MediaServer media_;
    QString movie_, live_;
    QStringList requests_;
};

QTEST_MAIN(TstPlayerRecovery)
#include "tst_player_recovery.moc"
