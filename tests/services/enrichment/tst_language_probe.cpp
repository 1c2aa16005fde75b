#include "base/app_log.h"
#include "base/detached.h"
#include "base/preferences.h"
#include "models/xtream_config.h"
#include "player/mpv_engine.h"
#include "services/enrichment/language_probe.h"

#include "media_server.h"
#include "test_home.h"
#include "test_media.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::optional<StreamLanguages> probe(const QString& key, const QUrl& url)
{
    return QCoro::waitFor(LanguageProbe::probe(key, url.toString()));
}

// A probe started now whose answer arrives later.
struct Running {
    bool done = false;
    std::optional<StreamLanguages> result{StreamLanguages{}};
    QCoro::Task<void> task;
    Running(const QString& key, const QUrl& url)
        : task([](Running* self, QString key, QString url) -> QCoro::Task<void> {
            self->result = co_await LanguageProbe::probe(key, url);
            self->done = true;
        }(this, key, url.toString()))
    {
    }
};

int logged(const QString& fragment)
{
    int n = 0;
    for (const QString& line : AppLog::lines())
        n += line.contains(QStringLiteral("[probe] ") + fragment);
    return n;
}

} // namespace

class TestLanguageProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<MediaServer> media_;
    // The system's fonts with a font cache of this run's own, empty at first: a font look-up by
    // a probe engine scans them and leaves its cache files here.
    QTemporaryDir fonts_;

private Q_SLOTS:
    void initTestCase()
    {
        if (test_media::movie().isEmpty())
            QSKIP("ffmpeg could not make the test media");
        QVERIFY(fonts_.isValid() && QDir().mkpath(fonts_.filePath(QStringLiteral("cache"))));
        QFile conf(fonts_.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts</dir><cachedir>" +
                   fonts_.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir></fontconfig>\n");
        conf.close();
        qputenv("FONTCONFIG_FILE", conf.fileName().toUtf8()); // before any engine is made
    }
    void init()
    {
        home_ = std::make_unique<TestHome>();
        LanguageProbe::resetForTests();
        media_ = std::make_unique<MediaServer>();
        media_->serve(QStringLiteral("/movie/u/p/7.mkv"), test_media::movie());
    }
    void cleanup()
    {
        QCoro::waitFor(LanguageProbe::cancelActive());
        QTRY_COMPARE(MpvEngine::liveCores(), 0);
        media_.reset();
        home_.reset();
    }

    void encodedForm_data()
    {
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList{"en", "fr"} << QStringList{"en"} << "a:en,fr|s:en";
        QTest::newRow("no subtitles") << QStringList{"en"} << QStringList{} << "a:en|s:";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "a:|s:";
        QTest::newRow("titles with separators") << QStringList{"director, commentary", "a|b"} << QStringList{"c:\\d"}
                                                << "a:director\\, commentary,a\\|b|s:c:\\\\d";
    }
    void encodedForm()
    {
        QFETCH(QStringList, audio);
        QFETCH(QStringList, subs);
        QFETCH(QString, text);
        const StreamLanguages langs{audio, subs};
        QCOMPARE(langs.encode(), text);
        QCOMPARE(StreamLanguages::decode(text), std::optional(langs));
    }

    void undecodable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("no subtitle part") << "a:en";
        QTest::newRow("old form with a bar in a title") << "a:x|y|s:en";
        QTest::newRow("other prefix") << "s:en|a:fr";
    }
    void undecodable()
    {
        QFETCH(QString, text);
        QVERIFY(!StreamLanguages::decode(text));
    }

    void englishTests()
    {
        QVERIFY(StreamLanguages({QStringLiteral("fre"), QStringLiteral("eng")}, {}).hasEnglishAudio());
        QVERIFY(StreamLanguages({}, {QStringLiteral("english")}).hasEnglishSubs());
        QVERIFY(!StreamLanguages({QStringLiteral("ger")}, {QStringLiteral("fre")}).hasEnglishAudio());
    }

    // Real libmpv on generated media: audio eng and fre, subtitles eng and ger.
    void probesTheStream()
    {
        const std::optional<StreamLanguages> found =
            probe(QStringLiteral("k1:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv")));
        QVERIFY(found);
        QCOMPARE(found->audio, (QStringList{QStringLiteral("eng"), QStringLiteral("fre")}));
        QCOMPARE(found->subtitles, (QStringList{QStringLiteral("eng"), QStringLiteral("ger")}));
        QCOMPARE(Preferences::getString(QStringLiteral("lang_probe_k1:7")).value_or(QString()),
                 QStringLiteral("a:eng,fre|s:eng,ger"));
        QCOMPARE(logged(QStringLiteral("languages for k1:7: audio=[eng, fre] subs=[eng, ger]")), 1);
        QVERIFY(!LanguageProbe::running());
        QTRY_COMPARE(MpvEngine::liveCores(), 0);

        // Remembered, also in a new process (from the store): a failing server is not asked.
        QCOMPARE(probe(QStringLiteral("k1:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv"))), found);
        LanguageProbe::resetForTests();
        media_->failWith(500);
        QCOMPARE(probe(QStringLiteral("k1:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv"))), found);
    }

    // A first probe in a process once waited for the engine to read every font on the system
    // (for text it never draws) before the track list came: past the time limit on a machine
    // with a cold font cache, so the first movie dialog showed no languages.
    void readsNoFonts()
    {
        QVERIFY(probe(QStringLiteral("k6:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv"))));
        QVERIFY2(QDir(fonts_.filePath(QStringLiteral("cache"))).isEmpty(), "the probe engine set up fonts");
    }

    void failuresAreNotRemembered()
    {
        media_->failWith(404);
        QVERIFY(!probe(QStringLiteral("k2:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv"))));
        QVERIFY(!Preferences::contains(QStringLiteral("lang_probe_k2:7")));
        QTRY_COMPARE(MpvEngine::liveCores(), 0);
        media_->recover();
        QVERIFY(probe(QStringLiteral("k2:7"), media_->url(QStringLiteral("/movie/u/p/7.mkv"))));
    }

    // A player opening ends the probe at once; the probe answers nothing and keeps nothing.
    void cancelledByThePlayer()
    {
        media_->stallAfter(2048); // the head never completes
        bool done = false;
        std::optional<StreamLanguages> result{StreamLanguages{}};
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await LanguageProbe::probe(QStringLiteral("k3:7"),
                                                   media_->url(QStringLiteral("/movie/u/p/7.mkv")).toString());
            done = true;
        };
        auto task = run();
        QTRY_VERIFY(LanguageProbe::running());
        QTest::qWait(300);
        QVERIFY(!done);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(LanguageProbe::cancelActive());
        QTRY_VERIFY(done);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!result);
        QVERIFY(!Preferences::contains(QStringLiteral("lang_probe_k3:7")));
        QTRY_COMPARE(MpvEngine::liveCores(), 0);
    }

    // Each new probe and each player opening takes the probe's claim before the old engine has
    // gone; a probe that lost its claim during that wait makes no engine, so nothing is left
    // that no one can end and no second connection goes out during playback.
    void claimsBeforeTheWait_data()
    {
        QTest::addColumn<bool>("secondProbe");
        QTest::newRow("a player opens while a probe waits") << false;
        QTest::newRow("two probes wait at once") << true;
    }
    void claimsBeforeTheWait()
    {
        QFETCH(bool, secondProbe);
        media_->stallAfter(2048); // the head never completes: an engine stays until it is ended
        const QUrl url = media_->url(QStringLiteral("/movie/u/p/7.mkv"));
        Running first(QStringLiteral("k5:1"), url);
        QTRY_VERIFY(LanguageProbe::running());
        QTRY_COMPARE(media_->requestCount(), 1);

        Running waiting(QStringLiteral("k5:2"), url); // waits for the first engine to go
        std::unique_ptr<Running> newest;
        if (secondProbe)
            newest = std::make_unique<Running>(QStringLiteral("k5:3"), url);
        else
            async::detached(LanguageProbe::cancelActive()); // what the player does when it opens
        QTRY_VERIFY_WITH_TIMEOUT(first.done, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.done, 8000);
        QVERIFY(!first.result);
        QVERIFY(!waiting.result);

        if (secondProbe) {
            // Only the newest probe has an engine, and the player's cancel ends it.
            QTRY_COMPARE(media_->requestCount(), 2);
            QVERIFY(LanguageProbe::running());
            QCoro::waitFor(LanguageProbe::cancelActive());
            QTRY_VERIFY_WITH_TIMEOUT(newest->done, 3000);
            QVERIFY(!newest->result);
        }
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 3000);
        QTest::qWait(500);
        QVERIFY(!LanguageProbe::running());
        QCOMPARE(MpvEngine::liveCores(), 0);
        QCOMPARE(media_->requestCount(), secondProbe ? 2 : 1);
    }

    // Another account's stream with the same id is its own key.
    void keysNameTheAccount()
    {
        XtreamConfig a{QStringLiteral("A"), QStringLiteral("http://one.example:8080/"), QStringLiteral("alice"),
                       QStringLiteral("pw")};
        XtreamConfig b = a;
        b.username = QStringLiteral("bob");
        QCOMPARE(LanguageProbe::keyFor(a, 7),
                 LanguageProbe::keyFor(XtreamConfig{a.name, QStringLiteral("http://one.example:8080"), a.username,
                                                    QStringLiteral("other")},
                                       7));
        QVERIFY(LanguageProbe::keyFor(a, 7) != LanguageProbe::keyFor(b, 7));
        QVERIFY(LanguageProbe::keyFor(a, 7).endsWith(QLatin1String(":7")));
        QVERIFY(!LanguageProbe::keyFor(a, 7).contains(QLatin1String("alice")));
        // The old key form is not read.
        Preferences::setString(QStringLiteral("lang_probe_7"), QStringLiteral("a:xx|s:"));
        const std::optional<StreamLanguages> found =
            probe(LanguageProbe::keyFor(a, 7), media_->url(QStringLiteral("/movie/u/p/7.mkv")));
        QVERIFY(found);
        QCOMPARE(found->audio.first(), QStringLiteral("eng"));
    }
};

QTEST_GUILESS_MAIN(TestLanguageProbe)
#include "tst_language_probe.moc"
