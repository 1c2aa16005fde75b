// Remembered track choices, their re-apply per item, the stream information's audio text and the
// Audio & Subtitles sheet's lists. Most cases hand the engine track lists as libmpv reports
// them (the items' ftp:// URLs are never opened); the last ones play real media over loopback.
#include "media_server.h"
#include "test_home.h"
#include "test_media.h"

#include "base/app_log.h"
#include "base/preferences.h"
#include "player/mpv_names.h"
#include "screens/player/player_screen.h"
#include "screens/player/player_tracks.h"

#include <QtTest>

#include <memory>

namespace {

// One row of a made-up track list. Ids count per type, so audio 1 and subtitle 1 are different
// tracks. A null lang or title means the engine reported none.
struct Track {
    int id;
    const char* type;
    const char* lang;
    const char* title;
    bool selected;
};

// Turns the rows into the list of maps that the engine's track-list property carries.
QVariantList node(const QList<Track>& tracks)
{
    QVariantList list;
    for (const Track& t : tracks) {
        QVariantMap m{{"id", t.id}, {"type", QString::fromLatin1(t.type)}, {"selected", t.selected}};
        // The key is left out instead of being set to an empty string, so the code under test
        // meets a track that has no such field.
        if (t.lang)
            m.insert("lang", QString::fromLatin1(t.lang));
        if (t.title)
            m.insert("title", QString::fromUtf8(t.title));
        list << m;
    }
    return list;
}

// The common list: English audio plays, French is audio 2, and the second subtitle has a title but
// no language, so it can only be remembered by its id.
const QList<Track> kEpisode = {{1, "video", nullptr, nullptr, true},
                               {1, "audio", "eng", "English", true},
                               {2, "audio", "fre", "VFF", false},
                               {1, "sub", "eng", nullptr, false},
                               {2, "sub", nullptr, "Forced", false}};

// A started screen plus a record of the audio and subtitle switches it sends. The connection
// captures this object's address, so a Player must stay where it was created.
struct Player {
    std::unique_ptr<PlayerScreenState> s = std::make_unique<PlayerScreenState>();
    QStringList sets;

    // The series id goes on the items alone; the screen's own seriesId is left unset, so the scope
    // comes from the item.
    Player(int count, qint64 seriesId, const QString& title = QStringLiteral("Show - Episode"))
    {
        QList<PlayerItem> items;
        for (int i = 0; i < count; ++i)
            items.append(
                PlayerItem{title, QStringLiteral("ftp://h/series/u/p/%1.mkv").arg(100 + i), QString(), seriesId});
        s->setProperty("title", title);
        s->setProperty("url", items.at(0).url);
        s->setPlaylist(items);
        s->initState();
        // Connected once initState() has created the engine. Only aid and sid are kept, so the
        // other properties of the opening do not disturb the comparisons.
        QObject::connect(s->engine(), &MpvEngine::propertySetSent, s.get(), [this](const QString& n, const QString& v) {
            if (n == QLatin1String(mpv_names::kAid) || n == QLatin1String(mpv_names::kSid))
                sets << n + QLatin1Char('=') + v;
        });
        settle();
    }
    // The items' URLs are refused, so the error marks the end of the opening. Injecting lists
    // after it keeps them from mixing with the opening's own work.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 10000); }
    void tracks(const QList<Track>& list) { s->engine()->injectProperty(QStringLiteral("track-list"), node(list)); }
    PlayerTracks& t() { return *s->tracks(); }
};

// Counts lines that contain the text, not occurrences. init() clears the log, so the count covers
// the current test only.
int logCount(const QString& text)
{
    int n = 0;
    for (const QString& line : AppLog::lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// Most tests follow one path: store a choice in the preferences, start a Player, inject a track
// list, then compare the aid and sid sets the screen sent. The scope, "s" plus the series id or
// "global", is part of the preference key.
class TstPlayerTracks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QUENDAL_TEST_AO", "null"); }
    void init()
    {
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
        AppLog::clear();
    }

    void scope_data()
    {
        QTest::addColumn<qint64>("screenSeries");
        QTest::addColumn<qint64>("itemSeries");
        QTest::addColumn<QString>("scope");
        // The screen's id wins over the item's: 42 against 7 gives "s42".
        QTest::newRow("screen's series") << 42LL << 7LL << "s42";
        QTest::newRow("item's series") << 0LL << 7LL << "s7";
        // An id of 0 stands for no series, on the screen as well as on the item.
        QTest::newRow("no series") << 0LL << 0LL << "global";
    }
    void scope()
    {
        QFETCH(qint64, screenSeries);
        QFETCH(qint64, itemSeries);
        QFETCH(QString, scope);
        // Built without Player, which has no way to set the screen's own series id.
        PlayerScreenState s;
        s.setProperty("seriesId", screenSeries);
        s.setPlaylist({PlayerItem{QStringLiteral("A"), QStringLiteral("ftp://h/movie/u/p/1.mkv"), {}, itemSeries}});
        s.initState();
        QCOMPARE(s.tracks()->trackScope(), scope);
        s.dispose();
    }

    // Series 42 remembers French: every episode gets it once its track list arrives.
    void reappliedOnEveryEpisode()
    {
        TestHome home;
        Preferences::setString(QStringLiteral("track_audio_s42"), QStringLiteral("fre"));
        Player p(2, 42);
        // The choice is read from the preferences at the opening, before a track list exists; only
        // the matching has to wait for the list.
        QVERIFY(p.t().chosenAudio());
        QCOMPARE(logCount(QStringLiteral("restored tracks for s42: audio=fre sub=")), 1);
        p.tracks(kEpisode);
        // "fre" matches the track with id 2 in kEpisode, hence aid=2.
        QTRY_COMPARE(p.sets, QStringList{"aid=2"});
        QCOMPARE(logCount(QStringLiteral("reapply audio fre")), 1);
        // Matched once per item: a later list (the engine switching) is left alone.
        p.tracks(kEpisode.mid(0, 2) +
                 QList<Track>{{2, "audio", "fre", "VFF", false}, {3, "audio", "fre", nullptr, false}});
        // A short turn of the event loop in which a wrong second switch would show up.
        QTest::qWait(20);
        QCOMPARE(p.sets.size(), 1);

        p.s->playNext();
        p.settle();
        // French now has id 1 and English id 2. The expected aid=1 shows that the language is
        // matched afresh for the new item; reusing the earlier id would select English.
        p.tracks({{1, "audio", "fre", nullptr, false}, {2, "audio", "eng", nullptr, true}});
        QTRY_COMPARE(p.sets, (QStringList{"aid=2", "aid=1"}));
        // The French track already playing is not switched again.
        Player q(1, 42);
        q.tracks({{1, "audio", "fre", nullptr, true}});
        QTest::qWait(20);
        QVERIFY(q.sets.isEmpty());
        // A movie afterwards reads the global choice, which is empty.
        Player movie(1, 0);
        QVERIFY(!movie.t().chosenAudio());
    }

    // Off holds for every episode, also one without subtitle tracks.
    void subtitlesOff()
    {
        TestHome home;
        Preferences::setString(QStringLiteral("track_sub_s42"), QStringLiteral("off"));
        Player p(2, 42);
        // There is no subtitle track at all, yet sid=no must still be sent: Off needs no match in
        // the list.
        p.tracks({{1, "audio", "eng", nullptr, true}});
        QTRY_COMPARE(p.sets, QStringList{"sid=no"});
        p.s->playNext();
        p.settle();
        // The engine has picked a subtitle by itself here. Off is sent again because it applies
        // per item, so the list of sets grows to two.
        p.tracks({{1, "audio", "eng", nullptr, true}, {1, "sub", "eng", nullptr, true}});
        QTRY_COMPARE(p.sets, (QStringList{"sid=no", "sid=no"}));
    }

    // A track that is not there yet is logged once per item, and matched when it shows up.
    void missThenLateMatch()
    {
        TestHome home;
        Preferences::setString(QStringLiteral("track_audio_global"), QStringLiteral("jpn"));
        Preferences::setString(QStringLiteral("track_sub_global"), QStringLiteral("3"));
        Player p(1, 0);
        // Two lists without a match follow each other, to show that the second one does not log
        // the audio miss again.
        p.tracks({{1, "audio", "eng", nullptr, true}, {2, "audio", nullptr, nullptr, false}});
        p.tracks(
            {{1, "audio", "eng", nullptr, true}, {2, "audio", nullptr, "x", false}, {1, "sub", "eng", nullptr, false}});
        // The log names tracks by language, or by id when there is none: audio 2 has no language
        // and appears as "2".
        QCOMPARE(logCount(QString::fromUtf8("no audio track matches \"jpn\" yet \u2014 have auto, eng, 2")), 1);
        // The first list had no subtitles, so this line, which names "eng", comes from the second
        // one.
        QCOMPARE(logCount(QString::fromUtf8("no subtitle track matches \"3\" yet \u2014 have eng")), 1);
        // A miss leaves the engine's own selection alone.
        QVERIFY(p.sets.isEmpty());
        // A subtitle remembered by id (it had no language) matches by id.
        p.tracks({{1, "audio", "eng", nullptr, true},
                  {4, "audio", "jpn", nullptr, false},
                  {1, "sub", "eng", nullptr, false},
                  {3, "sub", nullptr, nullptr, false}});
        QTRY_COMPARE(p.sets, (QStringList{"aid=4", "sid=3"}));
    }

    // Menu choices arrive as track ids but are stored by language where there is one, because ids
    // can differ between episodes.
    void menuChoicesAreRemembered()
    {
        TestHome home;
        Player p(1, 42);
        p.tracks(kEpisode);
        p.t().chooseAudio(QStringLiteral("2"));
        p.t().chooseSubtitle(QStringLiteral("2")); // no language: its id is stored
        QTRY_COMPARE(p.sets, (QStringList{"aid=2", "sid=2"}));
        // Choosing id 2 stores "fre", the language of that track in kEpisode.
        QTRY_COMPARE(Preferences::getString(QStringLiteral("track_audio_s42")).value_or(QString()),
                     QStringLiteral("fre"));
        QCOMPARE(Preferences::getString(QStringLiteral("track_sub_s42")).value_or(QString()), QStringLiteral("2"));
        QCOMPARE(logCount(QStringLiteral("audio track -> fre")), 1);
        QCOMPARE(logCount(QStringLiteral("subtitle track -> 2")), 1);
        // The menu's "no" is stored as "off", the word subtitlesOff restores from, while the
        // current choice keeps the id "no".
        p.t().chooseSubtitle(QStringLiteral("no"));
        QTRY_COMPARE(Preferences::getString(QStringLiteral("track_sub_s42")).value_or(QString()),
                     QStringLiteral("off"));
        QCOMPARE(p.sets.last(), QStringLiteral("sid=no"));
        QCOMPARE(p.t().chosenSubtitle()->id, QStringLiteral("no"));
        // The pseudo "auto" is a choice too; "no" is not offered for audio.
        p.t().chooseAudio(QStringLiteral("auto"));
        QTRY_COMPARE(Preferences::getString(QStringLiteral("track_audio_s42")).value_or(QString()),
                     QStringLiteral("auto"));
        // Counting before and after shows that an audio "no" is dropped without reaching the
        // engine.
        const int before = p.sets.size();
        p.t().chooseAudio(QStringLiteral("no"));
        QTest::qWait(20);
        QCOMPARE(p.sets.size(), before);
    }

    void audioInfo_data()
    {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<QString>("info");
        // Language name and title are both "English", and the text shows the word once.
        QTest::newRow("current track with its title") << node(kEpisode) << "English";
        // When they differ, both are shown: "fre" becomes "French", followed by the title "VFF".
        QTest::newRow("second track selected")
            << node({{1, "audio", "eng", nullptr, false}, {2, "audio", "fre", "VFF", true}}) << "French VFF";
        // A code with no known name is shown as it is instead of being left out.
        QTest::newRow("unknown code, no title") << node({{1, "audio", "kur", nullptr, true}}) << "kur";
        QTest::newRow("title only") << node({{1, "audio", nullptr, "Stereo", true}}) << "Stereo";
        QTest::newRow("nothing selected: the auto entry") << node({{1, "audio", "eng", nullptr, false}}) << "";
        QTest::newRow("video only") << node({{1, "video", nullptr, nullptr, true}}) << "";
    }
    void audioInfo()
    {
        QFETCH(QVariantList, list);
        QFETCH(QString, info);
        TestHome home;
        Player p(1, 0);
        p.s->engine()->injectProperty(QStringLiteral("track-list"), list);
        // Read right after the injection with no wait, so the text must follow the list at once.
        QCOMPARE(p.t().audioInfo(), info);
    }

    void sheetLists()
    {
        TestHome home;
        // "VOSTFR" in the title is what brings up the burned-in note; the plain title further down
        // gets a different note when it has no subtitles.
        Player p(1, 0, QStringLiteral("Movie (2020) VOSTFR"));
        // Only the engine's pseudo-tracks: "Default" alone, then Off with the burned-in note.
        p.tracks({{1, "video", nullptr, nullptr, true}});
        // The video track adds no entry; what remains is the one for the engine's own choice.
        QCOMPARE(p.t().audioEntries().size(), 1);
        QCOMPARE(p.t().audioEntries().at(0).toMap().value("label").toString(), QStringLiteral("Default"));
        QVERIFY(p.t().audioEntries().at(0).toMap().value("current").toBool());
        QVERIFY(p.t().subtitleEntries().isEmpty());
        QVERIFY(p.t().subtitleOff());
        QVERIFY(p.t().subtitleNote().startsWith(QStringLiteral("This version has burned-in subtitles")));

        Player plain(1, 0, QStringLiteral("Movie (2020)"));
        // "eng" and "en" both give "English", so the two entries are numbered to tell them apart.
        plain.tracks(
            {{1, "audio", "eng", nullptr, true}, {2, "audio", "en", nullptr, false}, {1, "sub", "ger", nullptr, true}});
        QStringList labels;
        for (const QVariant& e : plain.t().audioEntries())
            labels << e.toMap().value("label").toString();
        QCOMPARE(labels, (QStringList{"Default", "English (1)", "English (2)"}));
        // Entry 0 is "Default", so the selected first track is at index 1.
        QVERIFY(plain.t().audioEntries().at(1).toMap().value("current").toBool());
        QVERIFY(!plain.t().subtitleOff());
        // The subtitle list has no "Default" entry, so index 0 is already a real track; Off is
        // reported separately by subtitleOff().
        QCOMPARE(plain.t().subtitleEntries().at(0).toMap().value("label").toString(), QStringLiteral("German"));
        QCOMPARE(plain.t().subtitleNote(), QString());
        // A list without subtitles replaces the earlier one, and the note has to change with it.
        plain.tracks({{1, "audio", "eng", nullptr, true}});
        QCOMPARE(plain.t().subtitleNote(), QStringLiteral("No subtitles available"));
    }

    void subtitleSize()
    {
        TestHome home;
        {
            Player p(1, 0);
            // 32 is the size at the normal step. The last step, index 5, doubles it to 64, and
            // index 0 multiplies it by 0.6, giving 19.2.
            QCOMPARE(p.t().subtitleFontSize(), 32.0);
            p.t().setSubtitleSizeIndex(5);
            QCOMPARE(p.t().subtitleFontSize(), 64.0);
            p.t().setSubtitleSizeIndex(0);
            QCOMPARE(p.t().subtitleFontSize(), 32 * 0.6);
            // An index past the end is ignored, not clamped: the index stays 0, where clamping
            // would have made it 5.
            p.t().setSubtitleSizeIndex(6); // out of range
            QCOMPARE(p.t().subtitleSizeIndex(), 0);
            // The line the view draws is the engine's.
            p.s->engine()->injectProperty(QString::fromUtf8(mpv_names::kSubText), QStringLiteral("Hello there"));
            QCOMPARE(p.t().subtitleText(), QStringLiteral("Hello there"));
        }
        // The first screen is gone with its block, and the new one starts at "M": the size is not
        // carried over between screens.
        Player again(1, 0);
        QCOMPARE(again.t().subtitleSizeNames().at(again.t().subtitleSizeIndex()), QStringLiteral("M"));
    }

    // Real media: the choice made in one screen comes back in the next episode and in a new screen.
    void realEpisodes()
    {
        TestHome home;
        const QString movie = test_media::movie();
        QVERIFY(!movie.isEmpty());
        MediaServer media;
        // Both episodes are the same file, so a change of audio between them comes from the
        // remembered choice and not from the media.
        media.serve(QStringLiteral("/series/u/p/1.mkv"), movie);
        media.serve(QStringLiteral("/series/u/p/2.mkv"), movie);
        // Opens a new screen on the two-episode list. start counts from 0 while titles and paths
        // count from 1, so open(1) plays "Show - E2" from "/series/u/p/2.mkv".
        auto open = [&](int start) {
            auto s = std::make_unique<PlayerScreenState>();
            QList<PlayerItem> items;
            for (int i = 1; i <= 2; ++i)
                items << PlayerItem{QStringLiteral("Show - E%1").arg(i),
                                    media.url(QStringLiteral("/series/u/p/%1.mkv").arg(i)).toString(),
                                    {},
                                    42};
            s->setProperty("title", items.at(start).title);
            s->setProperty("url", items.at(start).url);
            s->setProperty("startIndex", start);
            s->setProperty("seriesId", 42);
            s->setPlaylist(items);
            s->initState();
            return s;
        };
        // Reads the engine's own track list, so it reports what really plays and not what the
        // screen has asked for.
        auto selectedAudio = [](PlayerScreenState& s) {
            return PlayerTracks::currentTrack(s.engine()->tracks(), QStringLiteral("audio")).lang;
        };
        {
            auto s = open(0);
            QTRY_COMPARE_WITH_TIMEOUT(selectedAudio(*s), QStringLiteral("eng"), 20000);
            // The id is looked up by its label, because the ids of a real file are the engine's to
            // give.
            QString french;
            for (const QVariant& e : s->tracks()->audioEntries())
                if (e.toMap().value("label").toString() == QLatin1String("French"))
                    french = e.toMap().value("id").toString();
            QVERIFY(!french.isEmpty());
            s->tracks()->chooseAudio(french);
            s->tracks()->chooseSubtitle(QStringLiteral("no"));
            QTRY_COMPARE_WITH_TIMEOUT(selectedAudio(*s), QStringLiteral("fre"), 20000);
            QCOMPARE(s->tracks()->audioInfo(), QStringLiteral("French"));
            s->playNext();
            QTRY_COMPARE_WITH_TIMEOUT(s->index(), 1, 5000);
            // The list of the first episode also says "fre". Requiring the newest open to be the
            // current file makes sure the language belongs to the second episode.
            QTRY_VERIFY_WITH_TIMEOUT(s->engine()->latestOpen() == s->engine()->currentFile() &&
                                         selectedAudio(*s) == QLatin1String("fre"),
                                     20000);
            s->dispose();
        }
        // A new screen for episode 2 starts on the engine's default and switches once the list is in.
        AppLog::clear();
        // This screen shares nothing with the first but the stored preferences, so French and Off
        // can only come from there.
        auto s = open(1);
        QTRY_COMPARE_WITH_TIMEOUT(selectedAudio(*s), QStringLiteral("fre"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(s->tracks()->subtitleOff(), 20000);
        // The log was cleared after the first screen, so the single line belongs to this one.
        QCOMPARE(logCount(QStringLiteral("reapply audio fre")), 1);
        s->dispose();
        // Waits for the engines to end while the local server and home still exist; both are
        // destroyed when the test returns.
        QTRY_COMPARE_WITH_TIMEOUT(MpvEngine::liveCores(), 0, 30000);
    }
};

QTEST_MAIN(TstPlayerTracks)
#include "tst_player_tracks.moc"
