// The engine against the real libmpv (vo=null, ao=null) on generated media over loopback HTTP.
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "player/mpv_engine.h"
#include "player/mpv_names.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <mpv/client.h>

#include <memory>

namespace {

// The longest gap between ticks of a 10 ms UI timer while it runs: a blocked UI thread shows here.
class UiWatch : public QObject {
public:
    // The timer ticks only when the event loop of this thread turns. Each tick restarts the clock
    // and gets the milliseconds since the tick before: about 10 while the thread is free, but
    // about 2000 after a call that blocked it for two seconds.
    UiWatch()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { maxGap_ = qMax(maxGap_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    // A gap still open is not in the figure until the next tick, so the event loop must have
    // turned before this is read.
    qint64 maxGapMs() const { return maxGap_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 maxGap_ = 0;
};

// Gives an engine that needs no sound device. The result of the set is dropped, so the engine may
// be handed over while that reply is still owed.
std::unique_ptr<MpvEngine> quietEngine()
{
    auto e = std::make_unique<MpvEngine>();
    startTask(e->setProperty(QString::fromUtf8(mpv_names::kAo), QStringLiteral("null")));
    return e;
}

} // namespace

class TstMpvEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The file is made once and served under one path, which most tests below open.
        movie_ = test_media::movie();
        QVERIFY2(!movie_.isEmpty(), "ffmpeg could not make the test media");
        media_.serve(QStringLiteral("/movie/u/p/1.mkv"), movie_);
    }
    void init()
    {
        // The server is shared by all tests, so a stall or failure status set by the test before
        // is undone here. That also holds when that test failed halfway.
        media_.resume();
        media_.failWith(0);
        // A core ends on a thread of its own after its engine: the counts below start from none.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
    }

    void creationOptionsAreTaken()
    {
        // The log is emptied before the engine is made, so the lines read below come from this
        // engine's creation.
        AppLog::clear();
        MpvEngine engine;
        QVERIFY(engine.isValid());
        // An option this libmpv does not know is logged and skipped; each one logged is truly unknown.
        static const QRegularExpression refused(QStringLiteral("engine option ([a-z-]+)=.* not taken"));
        for (const auto& line : AppLog::lines()) {
            const auto m = refused.match(line);
            if (!m.hasMatch())
                continue;
            // The refused option is asked for again as a property. Not found means that this
            // libmpv lacks it; any other answer means that the option exists and its value was
            // turned down, which fails the test.
            auto probe = startTask(engine.getProperty(m.captured(1)));
            QTRY_VERIFY(probe->done);
            QVERIFY2(probe->get().error == MPV_ERROR_PROPERTY_NOT_FOUND, qPrintable(line));
        }
        auto vo = startTask(engine.getProperty(QString::fromUtf8(mpv_names::kVo)));
        QTRY_VERIFY(vo->done);
        QVERIFY(vo->get().ok());
        auto lavf = startTask(engine.getProperty(QString::fromUtf8(mpv_names::kDemuxerLavfO)));
        QTRY_VERIFY(lavf->done);
        const auto whitelist = lavf->get().value.toMap().value(QStringLiteral("protocol_whitelist")).toString();
        // The protocol list is read back from libmpv itself, not from what the engine meant to
        // set. It needs https for streams and must not have file, the rule that
        // remoteHlsCannotReadLocalFiles() tries out with a real playlist.
        QVERIFY2(whitelist.contains(QLatin1String("https")) && !whitelist.contains(QLatin1String("file")),
                 qPrintable(whitelist));
        startTask(engine.dispose());
    }

    void unknownPropertyIsLoggedNotFatal()
    {
        AppLog::clear();
        auto engine = quietEngine();
        auto r = startTask(engine->setProperty(QStringLiteral("no-such-option-here"), QStringLiteral("1")));
        QTRY_VERIFY(r->done);
        QVERIFY(!r->get().ok());
        QVERIFY(AppLog::dump().contains(QLatin1String("no-such-option-here")));
        // A set that works after the refused one shows that the engine is still usable.
        auto ok = startTask(engine->setProperty(QString::fromUtf8(mpv_names::kVolume), QStringLiteral("50")));
        QTRY_VERIFY(ok->done);
        QVERIFY(ok->get().ok());
    }

    // Each set awaited before the next is sent, as the open's property pass goes: each completes
    // once libmpv holds the value, a rejected one reports its failure, and the next still goes.
    void awaitedSetsCompleteInOrder()
    {
        AppLog::clear();
        auto engine = quietEngine();
        struct Step {
            QString name, value;
            bool taken;
        };
        // The refused "loud" comes after a volume of 40, so the value read back shows whether a
        // refusal leaves the old one alone. The last volume shows that later sets still go
        // through.
        const QList<Step> steps{{QString::fromUtf8(mpv_names::kVolume), QStringLiteral("40"), true},
                                {QStringLiteral("no-such-property-here"), QStringLiteral("1"), false},
                                {QString::fromUtf8(mpv_names::kVolume), QStringLiteral("loud"), false},
                                {QString::fromUtf8(mpv_names::kSpeed), QStringLiteral("2"), true},
                                {QString::fromUtf8(mpv_names::kVolume), QStringLiteral("60"), true}};
        QStringList seen;
        // The coroutine reaches its captures through the lambda object, so pass has to be a named
        // local that outlives the task. A temporary would leave them dangling after the first
        // suspension.
        auto pass = [&]() -> QCoro::Task<void> {
            for (const Step& step : steps) {
                const MpvEngine::Reply set = co_await engine->setProperty(step.name, step.value);
                // The value is read back before the next set is sent. A set that completed before
                // libmpv held the value would show the old one here.
                const MpvEngine::Reply now = co_await engine->getProperty(step.name);
                seen << QStringLiteral("%1=%2 %3 %4")
                            .arg(step.name, step.value, set.ok() ? QStringLiteral("taken") : QStringLiteral("refused"),
                                 now.value.toString());
            }
        };
        auto done = startTask(pass());
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 10000);
        // A missing property has no value to print, so its line ends with a space after "refused".
        // For "loud" the value is still the 40 of the first step.
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("volume=40 taken 40"), QStringLiteral("no-such-property-here=1 refused "),
                              QStringLiteral("volume=loud refused 40"), QStringLiteral("speed=2 taken 2"),
                              QStringLiteral("volume=60 taken 60")}));
        QVERIFY(AppLog::dump().contains(QLatin1String("engine property volume=loud not taken")));

        // Sets sent together complete in the order sent, and the last one sent holds.
        QList<int> order;
        // The number is a parameter, so each coroutine keeps its own copy in its frame, while
        // order and the engine are reached through the lambda object.
        auto one = [&](int i) -> QCoro::Task<void> {
            co_await engine->setProperty(QString::fromUtf8(mpv_names::kVolume), QString::number(i));
            order << i;
        };
        QList<int> sent;
        for (int i = 0; i < 30; ++i) {
            // The loop does not return to the event loop, so no set waits for the reply to the one
            // before it.
            startTask(one(i));
            sent << i;
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), sent.size(), 10000);
        QCOMPARE(order, sent);
        auto volume = startTask(engine->getProperty(QString::fromUtf8(mpv_names::kVolume)));
        QTRY_VERIFY(volume->done);
        // i runs from 0 to 29, so 29 is the last volume sent.
        QCOMPARE(volume->get().value.toInt(), 29);
    }

    // A waiter that destroys the engine when its reply comes leaves the other replies read with it
    // to complete, and nothing touches the gone engine.
    void waiterMayDestroyTheEngine()
    {
        const int before = MpvEngine::liveCores();
        auto engine = quietEngine();
        auto destroyer = [&]() -> QCoro::Task<void> {
            co_await engine->setProperty(QString::fromUtf8(mpv_names::kVolume), QStringLiteral("10"));
            // The reset runs inside the engine's own delivery of the reply. When it returns, the
            // code that resumed this coroutine belongs to an object that is gone.
            engine.reset();
        };
        // The destroyer's set goes first, so the three requests after it can still be owed when
        // the engine is destroyed.
        auto first = startTask(destroyer());
        auto second = startTask(engine->setProperty(QString::fromUtf8(mpv_names::kVolume), QStringLiteral("20")));
        auto third = startTask(engine->command({QString::fromUtf8(mpv_names::kStop)}));
        auto fourth = startTask(engine->getProperty(QString::fromUtf8(mpv_names::kVolume)));
        // Completion is all that is asked of the other three; they may well report failure. A
        // waiter left without an answer would run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done && third->done && fourth->done, 10000);
        QVERIFY(!engine);
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), before, 10000);
    }

    void playsAndMapsEvents()
    {
        auto engine = quietEngine();
        // The spies are connected before the open, so that the first change of each value is
        // caught.
        QSignalSpy buffering(engine.get(), &MpvEngine::bufferingChanged);
        QSignalSpy playing(engine.get(), &MpvEngine::playingChanged);
        QSignalSpy tracks(engine.get(), &MpvEngine::tracksChanged);
        QSignalSpy width(engine.get(), &MpvEngine::videoWidthChanged);
        QSignalSpy height(engine.get(), &MpvEngine::videoHeightChanged);
        QSignalSpy duration(engine.get(), &MpvEngine::durationChanged);
        QSignalSpy eof(engine.get(), &MpvEngine::endOfFile);
        // The video track is decoded although nothing is shown, so its size is reported.
        startTask(engine->setProperty(QString::fromUtf8(mpv_names::kVid), QStringLiteral("auto")));
        // At four times the speed, the six seconds of media end after about a second and a half.
        startTask(engine->setProperty(QString::fromUtf8(mpv_names::kSpeed), QStringLiteral("4")));
        auto open = startTask(engine->open(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), false));
        QTRY_VERIFY_WITH_TIMEOUT(open->done, 10000);
        QVERIFY2(open->get().ok(), qPrintable(open->get().message));
        // The newest list is the one that counts, and an empty one may come before it, so the wait
        // is for a last list with entries.
        QTRY_VERIFY_WITH_TIMEOUT(!tracks.isEmpty() && !tracks.last().at(0).value<QList<MpvTrack>>().isEmpty(), 10000);
        const auto list = tracks.last().at(0).value<QList<MpvTrack>>();
        QStringList shape;
        for (const auto& t : list)
            shape << t.type + QLatin1Char(':') + (t.isPseudo() ? t.id : t.lang);
        // Pseudo tracks are shown by id and real ones by language. Audio and subtitles each get
        // "auto" and "no" ahead of their real tracks; video gets neither, and its track has no
        // language, hence the bare "video:".
        QCOMPARE(shape, (QStringList{"video:", "audio:auto", "audio:no", "audio:eng", "audio:fre", "sub:auto", "sub:no",
                                     "sub:eng", "sub:ger"}));
        QVERIFY(!playing.isEmpty() && playing.last().at(0).toBool());
        QVERIFY(!buffering.isEmpty() && buffering.first().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!width.isEmpty() && !height.isEmpty(), 10000);
        QCOMPARE(width.last().at(0).toInt(), 320);
        QCOMPARE(height.last().at(0).toInt(), 240);
        QTRY_VERIFY_WITH_TIMEOUT(!duration.isEmpty(), 10000);
        // The length a container reports is rarely exact: 6020 ms passes, 6200 does not.
        QVERIFY(qAbs(duration.last().at(0).toLongLong() - 6000) < 200);
        QTRY_VERIFY_WITH_TIMEOUT(engine->producingFrames(), 10000);
        QVERIFY(engine->positionMs() >= 0);
        // The end: playing and buffering off, an empty track list, once.
        QTRY_COMPARE_WITH_TIMEOUT(eof.size(), 1, 15000);
        QVERIFY(!playing.last().at(0).toBool());
        QVERIFY(!buffering.last().at(0).toBool());
        QVERIFY(tracks.last().at(0).value<QList<MpvTrack>>().isEmpty());
        for (int i = 1; i < buffering.size(); ++i) // never the same value twice in a row
            QVERIFY(buffering.at(i).at(0) != buffering.at(i - 1).at(0));
        // The dispose is awaited, so the core's end is part of this test and has its own time
        // limit.
        auto done = startTask(engine->dispose());
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 10000);
    }

    // The audio-device list is asked for once the first file has started or ended (the probe
    // would hold the first open up), and then reaches its listeners, whatever became of the file.
    void audioDevicesListedOnceAFileRan_data()
    {
        QTest::addColumn<int>("status");
        // Status 0 is the server's normal state, the value init() sets as well.
        QTest::newRow("plays") << 0;
        QTest::newRow("fails to open") << 404;
    }
    void audioDevicesListedOnceAFileRan()
    {
        QFETCH(int, status);
        media_.failWith(status);
        auto engine = quietEngine();
        QSignalSpy devices(engine.get(), &MpvEngine::audioDevicesChanged);
        auto stop = startTask(engine->stop());
        QTRY_VERIFY_WITH_TIMEOUT(stop->done, 10000);
        // The answered stop shows that the core is up and talking, so an empty spy means that an
        // idle engine has not announced its devices.
        QCOMPARE(devices.size(), 0);
        startTask(engine->open(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), false));
        // In the 404 row no file ever starts, so the list can only follow from the end of the
        // failed open.
        QTRY_VERIFY_WITH_TIMEOUT(!devices.isEmpty(), 15000);
        QVERIFY(!devices.last().at(0).toList().isEmpty());
        auto done = startTask(engine->dispose());
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 10000);
    }

    void playsHls()
    {
        const QString playlist = test_media::hls();
        QVERIFY(!playlist.isEmpty());
        // The whole folder is served, since the player fetches the segments named in the playlist
        // with requests of their own.
        media_.serveDir(QStringLiteral("/hls"), QFileInfo(playlist).path());
        auto engine = quietEngine();
        QSignalSpy tracks(engine.get(), &MpvEngine::tracksChanged);
        QSignalSpy errors(engine.get(), &MpvEngine::errorOccurred);
        startTask(engine->open(media_.url(QStringLiteral("/hls/index.m3u8")).toString(), false));
        // A position past 500 ms shows that segments were fetched and played, not just that the
        // playlist was read.
        QTRY_VERIFY_WITH_TIMEOUT(engine->producingFrames() && engine->positionMs() > 500, 20000);
        QStringList kinds;
        for (const auto& t : engine->tracks())
            if (!t.isPseudo())
                kinds << t.type;
        // With the pseudo tracks left out, the stream has one video and two audio tracks.
        QCOMPARE(kinds, (QStringList{"video", "audio", "audio"}));
        QVERIFY(errors.isEmpty());
        auto done = startTask(engine->dispose());
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 10000);
    }

    // A playlist from the network names a local file as its segment: the engine must not read it.
    void remoteHlsCannotReadLocalFiles()
    {
        // The segment is a real, playable stream, so a refusal cannot be put down to a missing or
        // broken file.
        const QString local = test_media::transportStream();
        QVERIFY(!local.isEmpty());
        QTemporaryDir dir;
        QFile list(dir.filePath(QStringLiteral("index.m3u8")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The one segment is a file URL. The end mark makes the playlist complete, so the player
        // does not wait for more segments to be added.
        list.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:6.0,\n" +
                   QUrl::fromLocalFile(local).toEncoded() + "\n#EXT-X-ENDLIST\n");
        // Closing flushes the text to disk before the server reads it.
        list.close();
        media_.serveDir(QStringLiteral("/evil"), dir.path());
        auto engine = quietEngine();
        QSignalSpy errors(engine.get(), &MpvEngine::errorOccurred);
        QSignalSpy eof(engine.get(), &MpvEngine::endOfFile);
        QSignalSpy position(engine.get(), &MpvEngine::positionChanged);
        startTask(engine->open(media_.url(QStringLiteral("/evil/index.m3u8")).toString(), false));
        // Either ending will do: whether the refusal shows as an error or as an end of file is
        // left open.
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || !eof.isEmpty(), 20000);
        // A further half second gives a late track list or position time to arrive before their
        // absence is checked.
        QTest::qWait(500);
        QVERIFY(engine->tracks().isEmpty());
        // A position of 0 may be announced; anything above it would mean that the local file
        // played.
        for (const auto& p : position)
            QCOMPARE(p.at(0).toLongLong(), 0);
        startTask(engine->dispose());
    }

    void tracksFromNodeAddsAutoAndNo_data()
    {
        QTest::addColumn<QVariantList>("node");
        QTest::addColumn<QStringList>("ids");
        auto t = [](int id, const char* type) { return QVariantMap{{"id", id}, {"type", QString::fromLatin1(type)}}; };
        // No tracks at all gives no pseudo tracks either, so an empty list can stand for "no
        // file", as it does at the end of playback.
        QTest::newRow("empty") << QVariantList{} << QStringList{};
        // The video track comes first, then "auto" and "no" for audio and the same pair for
        // subtitles, although the file has neither kind.
        QTest::newRow("video only") << QVariantList{t(1, "video")} << QStringList{"1", "auto", "no", "auto", "no"};
        QTest::newRow("audio, no subtitles")
            << QVariantList{t(1, "audio"), t(2, "audio")} << QStringList{"auto", "no", "1", "2", "auto", "no"};
        // The node lists subtitle, video and audio; the result is video 1, then audio 2 and
        // subtitle 3, each behind its own pair.
        QTest::newRow("order by kind") << QVariantList{t(3, "sub"), t(1, "video"), t(2, "audio")}
                                       << QStringList{"1", "auto", "no", "2", "auto", "no", "3"};
    }
    void tracksFromNodeAddsAutoAndNo()
    {
        QFETCH(QVariantList, node);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const auto& tr : MpvEngine::tracksFromNode(node))
            got << tr.id;
        QCOMPARE(got, ids);
    }

    void errorSources_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::newRow("stream") << "stream"
                                << "Failed to open" << true;
        QTest::newRow("cplayer") << "cplayer"
                                 << "x" << true;
        // For the ffmpeg prefix the text decides: "tcp:" counts, while "http:" in the next row
        // does not, even though it speaks of an error.
        QTest::newRow("ffmpeg tcp") << "ffmpeg"
                                    << "tcp: Connection refused" << true;
        QTest::newRow("ffmpeg other") << "ffmpeg"
                                      << "http: HTTP error 404" << false;
        // A message from an audio output is not counted as an error of the stream.
        QTest::newRow("ao") << "ao/pulse"
                            << "x" << false;
    }
    void errorSources()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QFETCH(bool, error);
        QCOMPARE(MpvEngine::isErrorSource(prefix, text), error);
    }

    void failedOpenReportsMaskedError()
    {
        media_.failWith(404);
        auto engine = quietEngine();
        QSignalSpy errors(engine.get(), &MpvEngine::errorOccurred);
        // The user name and password are parts of the path, so an error text that quotes the
        // address would give them away.
        startTask(engine->open(media_.url(QStringLiteral("/live/secretuser/secretpass/7.ts")).toString(), false));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 15000);
        // Each report is checked, not just the first, since one failed open can lead to several.
        for (const auto& e : errors)
            QVERIFY2(!e.at(0).toString().contains(QLatin1String("secretpass")), qPrintable(e.at(0).toString()));
        startTask(engine->dispose());
    }

    void stallIsSeenAsBuffering()
    {
        media_.stallAfter(60 * 1024);
        auto engine = quietEngine();
        QSignalSpy buffering(engine.get(), &MpvEngine::bufferingChanged);
        startTask(engine->open(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), false));
        // The server must really be holding a connection first, so that the buffering seen next
        // comes from the stall and not from an ordinary start.
        QTRY_VERIFY_WITH_TIMEOUT(media_.heldConnections() > 0, 10000);
        // Pause stays at "no" while the network holds the stream; the engine is not producing frames.
        QTRY_VERIFY_WITH_TIMEOUT(engine->buffering() && !engine->paused(), 15000);
        QVERIFY(!engine->producingFrames());
        QVERIFY(buffering.last().at(0).toBool());
        // The watch starts just before the dispose, so the gap it measures belongs to the closing
        // and not to the open.
        UiWatch watch;
        auto done = startTask(engine->dispose());
        // Closing may take up to 30 seconds while a network read hangs, but the UI thread must not
        // be held for as long as one second of it.
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 30000);
        QVERIFY2(watch.maxGapMs() < 1000, qPrintable(QString::number(watch.maxGapMs())));
    }

    void disposeDuringAwaitsEndsEverything()
    {
        media_.stallAfter(0);
        auto engine = quietEngine();
        int after = 0;
        bool disposed = false;
        // The flag adds 0 before the dispose and 1 after it, so only signals that come after the
        // dispose are counted.
        auto count = [&] { after += disposed; };
        connect(engine.get(), &MpvEngine::bufferingChanged, this, count);
        connect(engine.get(), &MpvEngine::playingChanged, this, count);
        connect(engine.get(), &MpvEngine::positionChanged, this, count);
        connect(engine.get(), &MpvEngine::tracksChanged, this, count);
        connect(engine.get(), &MpvEngine::logMessage, this, count);
        connect(engine.get(), &MpvEngine::errorOccurred, this, count);
        auto first = startTask(engine->open(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), false));
        // The first open has its reply by now and the server holds its stream, so the two requests
        // sent next are the ones caught by the dispose.
        QTRY_VERIFY_WITH_TIMEOUT(media_.heldConnections() > 0 && first->done, 10000);
        // Closed with replies still owed, while the server holds the stream.
        auto open = startTask(engine->open(media_.url(QStringLiteral("/movie/u/p/1.mkv")).toString(), false));
        auto get = startTask(engine->getProperty(QString::fromUtf8(mpv_names::kDecoderList)));
        // This count includes the engine about to be closed, hence the one less at the end.
        const int before = MpvEngine::liveCores();
        UiWatch watch;
        auto done = startTask(engine->dispose());
        // The flag is set after the call has returned, so signals sent from within dispose()
        // itself are not counted.
        disposed = true;
        QTRY_VERIFY(open->done);
        // A request cut off by the dispose completes with a failure; its waiter is not left
        // hanging.
        QVERIFY(!open->get().ok());
        QTRY_VERIFY(get->done);
        QVERIFY(!get->get().ok());
        auto late = startTask(engine->command({QString::fromUtf8(mpv_names::kStop)}));
        // The reply is checked without turning the event loop: a command to a disposed engine
        // fails on the spot.
        QVERIFY(late->done && !late->get().ok());
        engine.reset(); // the object goes; the handle finishes off the UI thread
        // The dispose task outlives the engine object and completes only after it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(done->done, 30000);
        QCOMPARE(MpvEngine::liveCores(), before - 1);
        QVERIFY2(watch.maxGapMs() < 1000, qPrintable(QString::number(watch.maxGapMs())));
        // The event loop turns a little longer, so that a signal still queued would be delivered
        // and counted.
        QTest::qWait(200);
        QCOMPARE(after, 0);
    }

    void destroyingWithoutDisposeStillReleases()
    {
        const int before = MpvEngine::liveCores();
        {
            auto engine = quietEngine();
            // The reply is not awaited, so the engine is destroyed with a request possibly still
            // under way.
            auto r = startTask(engine->command({QString::fromUtf8(mpv_names::kStop)}));
            Q_UNUSED(r);
        }
        // The core ends on a thread of its own, so the count falls some time after the engine's
        // scope closes.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), before, 10000);
    }

private:
    // Declared first, so the temporary home is made before the server and goes after it.
    TestHome home_;
    MediaServer media_;
    QString movie_;
};

// A core application is enough: nothing is shown, and the tests need just an event loop for
// replies and timers.
QTEST_GUILESS_MAIN(TstMpvEngine)
#include "tst_mpv_engine.moc"
