// Track labels: the naming rules as a table, and the same rules over the track list the real
// engine reports for media whose tracks carry language and title tags.
#include "test_home.h"
#include "wait_task.h"

#include "player/mpv_engine.h"
#include "player/track_labels.h"
#include "screens/player/player_tracks.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

// Absent values travel through the data table as null strings.
QString opt(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Turns a table cell back into the optional the label functions take. Only a null string counts as
// absent: opt(nullptr) becomes no value, while an empty string that is not null stays a value.
std::optional<QString> given(const QString& s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); }

// Six audio and four subtitle tracks with the tags providers really ship.
QString taggedMovie()
{
    const QString dir = QStringLiteral(QUENDAL_BIN_DIR "/../test-media");
    QDir().mkpath(dir);
    const QString target = dir + QStringLiteral("/tagged_tracks.mkv");
    // The clip is kept between runs and returned as it is, so a change to the tags, codecs or
    // stream counts below shows up only after the old movie is deleted.
    if (QFile::exists(target))
        return target;
    // The process id in the name keeps two test processes that build the clip at once from writing
    // or removing each other's subtitle source.
    const QString srt = dir + QStringLiteral("/tagged.%1.srt").arg(QCoreApplication::applicationPid());
    QFile f(srt);
    // write() returns -1 on an error. The empty path is how each failure here reaches
    // fromRealTrackList, which checks for it before opening anything.
    if (!f.open(QIODevice::WriteOnly) || f.write("1\n00:00:00,500 --> 00:00:01,500\nHi\n\n") < 0)
        return {};
    f.close();
    // ffmpeg numbers inputs in the order given: 0 is the test picture, 1 the tone, 2 the subtitle
    // file. The -map options use these numbers, so moving an input means changing them too.
    QStringList args{QStringLiteral("-y"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=160x120:rate=10:duration=3"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=duration=3"),
                     QStringLiteral("-i"),
                     srt,
                     QStringLiteral("-map"),
                     QStringLiteral("0:v")};
    // Each repeated -map of one input adds another output stream, so a single tone becomes six
    // audio tracks and a single cue file four subtitle tracks, told apart by their tags.
    for (int i = 0; i < 6; ++i)
        args << QStringLiteral("-map") << QStringLiteral("1:a");
    for (int i = 0; i < 4; ++i)
        args << QStringLiteral("-map") << QStringLiteral("2:s");
    // Specifiers count output streams per kind from 0, so s:a:4 is the fifth audio track. Gaps are
    // part of the data: s:a:5 and s:s:1 have a title but no language, and the last two subtitles
    // are tagged alike to force a repeated label. The expected lists in fromRealTrackList follow
    // this order.
    const QList<std::pair<QString, QString>> tags = {
        {QStringLiteral("s:a:0"), QStringLiteral("language=eng")},
        {QStringLiteral("s:a:0"), QStringLiteral("title=English")},
        {QStringLiteral("s:a:1"), QStringLiteral("language=fre")},
        {QStringLiteral("s:a:1"), QStringLiteral("title=VFF")},
        {QStringLiteral("s:a:2"), QStringLiteral("language=de")},
        {QStringLiteral("s:a:2"), QStringLiteral("title=www.tracker.example - Encoded by Someone")},
        {QStringLiteral("s:a:3"), QStringLiteral("language=und")},
        {QStringLiteral("s:a:4"), QStringLiteral("language=kur")},
        {QStringLiteral("s:a:5"), QStringLiteral("title=Commentaire du realisateur")},
        {QStringLiteral("s:s:0"), QStringLiteral("language=en")},
        {QStringLiteral("s:s:0"), QStringLiteral("title=English SDH")},
        {QStringLiteral("s:s:1"), QStringLiteral("title=Forced")},
        {QStringLiteral("s:s:2"), QStringLiteral("language=ara")},
        {QStringLiteral("s:s:3"), QStringLiteral("language=ara")},
    };
    // Each pair becomes two arguments, such as -metadata:s:a:0 and language=eng. They go to the
    // process as a list without a shell, so titles with spaces need no quoting.
    for (const auto& [stream, tag] : tags)
        args << QStringLiteral("-metadata:") + stream << tag;
    // Encoding goes to a temporary name and the final name appears only after success, so the
    // exists check above does not pick up a half-written movie.
    const QString partial = target + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    // The container must be named with -f matroska, because ffmpeg cannot work it out from a name
    // ending in .part.
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-c:s")
         << QStringLiteral("srt") << QStringLiteral("-f") << QStringLiteral("matroska") << partial;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    // The wait also returns false when ffmpeg cannot be started or runs longer than two minutes.
    // The exit code means something only after a normal exit, so both are tested.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(srt);
    if (!ok) {
        qWarning().noquote() << "ffmpeg failed:" << p.readAllStandardError().right(2000);
        return {};
    }
    // QFile::rename does not overwrite. If another process finished first, the rename fails, that
    // movie stays and the next line drops this copy; after a successful rename there is nothing
    // left to remove. The return asks only whether the target exists, so both cases succeed.
    QFile::rename(partial, target);
    QFile::remove(partial);
    return QFile::exists(target) ? target : QString();
}

// Works in two passes: each track is labelled alone, then repeats are numbered over the whole
// list. The position in the given list feeds the numbered fallback name, so pass the candidates of
// one kind in menu order, not the full track list.
QStringList labelsOf(const QList<MpvTrack>& tracks, const QString& kind)
{
    QStringList labels;
    for (int i = 0; i < tracks.size(); ++i) {
        const MpvTrack& t = tracks.at(i);
        // The engine's tracks carry a missing tag as an empty string, while trackLabel expects no
        // value for it.
        labels << track_labels::trackLabel(t.title.isEmpty() ? std::nullopt : std::optional(t.title),
                                           t.lang.isEmpty() ? std::nullopt : std::optional(t.lang), t.id, i, kind);
    }
    return track_labels::uniqueTrackLabels(labels);
}

} // namespace

// QtTest runs each private slot as a test and calls the slot with the _data suffix first to fill
// its table. The last two tests have no table; only fromRealTrackList needs ffmpeg and the engine.
class TstTrackLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trackLabel_data()
    {
        // Row values must follow this column order and match these types. The id is text because
        // it can also be "auto" or "no"; the index is the position counted from 0.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        const QString a = QStringLiteral("Audio"), s = QStringLiteral("Subtitle");
        const QString dot = QString::fromUtf8(" \u00b7 ");
        QTest::newRow("title equal to the name") << opt("English") << opt("eng") << "1" << 0 << a << "English";
        // The title turns into a readable version name and follows the language instead of
        // replacing it.
        QTest::newRow("version word in capitals") << opt("VFF") << opt("fre") << "2" << 1 << a
                                                  << QStringLiteral("French") + dot + QStringLiteral("French (France)");
        QTest::newRow("role word") << opt("English SDH") << opt("en") << "3" << 0 << s
                                   << QStringLiteral("English") + dot + QStringLiteral("SDH");
        QTest::newRow("forced, no language") << opt("Forced") << opt(nullptr) << "5" << 2 << s << "Forced";
        QTest::newRow("site address title") << opt("www.example.org") << opt("ger") << "1" << 0 << a << "German";
        // With neither tag usable, the name is the kind plus index + 1: index 1 gives "Audio 2",
        // and the id 7 plays no part.
        QTest::newRow("und, no title") << opt(nullptr) << opt("und") << "7" << 1 << a << "Audio 2";
        QTest::newRow("unk in capitals") << opt(nullptr) << opt(" UNK ") << "7" << 0 << s << "Subtitle 1";
        QTest::newRow("two-letter code") << opt(nullptr) << opt("pt") << "1" << 0 << a << "Portuguese";
        QTest::newRow("three-letter alternative") << opt(nullptr) << opt("deu") << "1" << 0 << a << "German";
        QTest::newRow("code in capitals") << opt(nullptr) << opt("FRA") << "1" << 0 << a << "French";
        // A code without a known name is shown with its own spelling, so "Kur" keeps its capital
        // here and "kur" stays small in the next row.
        QTest::newRow("unknown code kept as given") << opt(nullptr) << opt("Kur") << "1" << 0 << a << "Kur";
        QTest::newRow("unknown code with a title")
            << opt("Sorani") << opt("kur") << "1" << 0 << a << QStringLiteral("kur") + dot + QStringLiteral("Sorani");
        QTest::newRow("plain title, no language")
            << opt("Director's cut") << opt(nullptr) << "4" << 3 << a << "Director's cut";
        QTest::newRow("title not repeated, any case") << opt("FRENCH") << opt("fr") << "1" << 0 << a << "French";
        QTest::newRow("version word alone")
            << opt("vostfr") << opt(nullptr) << "1" << 0 << a << "Original + French subs";
        QTest::newRow("multi") << opt("Multi") << opt(nullptr) << "1" << 0 << a << "Multi-language";
        // The ids "auto" and "no" name menu entries rather than real tracks, so they get fixed
        // words and not the numbered fallback "Audio 1" or "Subtitle 1".
        QTest::newRow("auto track") << opt(nullptr) << opt(nullptr) << "auto" << 0 << a << "Default";
        QTest::newRow("no track") << opt(nullptr) << opt(nullptr) << "no" << 0 << s << "None";
        QTest::newRow("title auto is unusable") << opt("auto") << opt(nullptr) << "3" << 2 << a << "Audio 3";
        QTest::newRow("blank title") << opt("   ") << opt(nullptr) << "3" << 0 << s << "Subtitle 1";
        QTest::newRow("release group") << opt("Movie.2019.1080p-RARBG") << opt("spa") << "1" << 0 << a << "Spanish";
        // A title judged to be an advert is dropped, and as no language is left either, index 4
        // falls back to "Audio 5".
        QTest::newRow("advert") << opt("Join us on telegram") << opt(nullptr) << "2" << 4 << a << "Audio 5";
        QTest::newRow("described") << opt("Audio Desc") << opt("fr") << "2" << 0 << a
                                   << QStringLiteral("French") + dot + QStringLiteral("Described");
        QTest::newRow("songs with accent") << opt("Karaoké") << opt(nullptr) << "2" << 0 << s << "Songs";
        QTest::newRow("full, french word") << opt("Intégral") << opt("fre") << "2" << 0 << s
                                           << QStringLiteral("French") + dot + QStringLiteral("Full");
    }
    void trackLabel()
    {
        QFETCH(QString, title);
        QFETCH(QString, language);
        QFETCH(QString, id);
        QFETCH(int, index);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QCOMPARE(track_labels::trackLabel(given(title), given(language), id, index, kind), label);
    }

    void releaseTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tag");
        // The first two rows put the length limit for a final "!" above 28 and at no more than 30
        // characters. A dash alone is not enough either: 29 characters with one make a tag, while
        // the 13 of "Main - Stereo" do not.
        QTest::newRow("30 characters ending with !") << QStringLiteral("Best movies every single day!!") << true;
        QTest::newRow("28 characters ending with !") << QStringLiteral("Best movies every single da!") << false;
        QTest::newRow("29 characters with a dash") << QStringLiteral("Some long title - and more xx") << true;
        QTest::newRow("short with a dash") << QStringLiteral("Main - Stereo") << false;
        QTest::newRow("short link of the messenger") << QStringLiteral("t.me/channel") << true;
        // Short words such as these count only when they stand alone; otherwise ordinary names
        // like "Ripper" would be thrown away.
        QTest::newRow("word yts") << QStringLiteral("by YTS") << true;
        QTest::newRow("yts inside a word") << QStringLiteral("Byytsa") << false;
        QTest::newRow("rip as a word") << QStringLiteral("WEB rip") << true;
        QTest::newRow("rip inside a word") << QStringLiteral("Ripper") << false;
        QTest::newRow("at sign") << QStringLiteral("@uploader") << true;
        QTest::newRow("domain ending") << QStringLiteral("films.tv") << true;
        QTest::newRow("visit and space") << QStringLiteral("Visit us") << true;
        QTest::newRow("plain name") << QStringLiteral("English") << false;
        QTest::newRow("trimmed first") << QStringLiteral("  English  ") << false;
    }
    void releaseTag()
    {
        QFETCH(QString, text);
        QFETCH(bool, tag);
        QCOMPARE(track_labels::looksLikeReleaseTag(text), tag);
    }

    void roleOrder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("role");
        // The title matches two roles and only one is returned, so this row fixes which test comes
        // first.
        QTest::newRow("SDH before forced") << "Forced SDH" << opt("SDH");
        QTest::newRow("cc as a word") << "English CC" << opt("SDH");
        QTest::newRow("cc inside a word") << "Accent" << opt(nullptr);
        QTest::newRow("malentendants") << "Sourds et malentendants" << opt("SDH");
        QTest::newRow("forced word stem") << "FORCE" << opt("Forced");
        QTest::newRow("full as a word") << "Full subs" << opt("Full");
        QTest::newRow("commentary") << "Commentary" << opt("Commentary");
        QTest::newRow("songs") << "Song lyrics" << opt("Songs");
        QTest::newRow("nothing") << "Stereo" << opt(nullptr);
    }
    void roleOrder()
    {
        QFETCH(QString, title);
        QFETCH(QString, role);
        // Both sides go through given() because QString treats null and empty as equal. As
        // optionals, a missing role and an empty one differ, so an empty role cannot pass for
        // none.
        QCOMPARE(given(track_labels::trackRole(title).value_or(QString())), given(role));
    }

    void uniqueLabels()
    {
        // A label that occurs more than once is numbered from its first occurrence, so the first
        // "English" becomes "English (1)". Single labels and the order of the list stay untouched.
        const QStringList in{"English", "French", "English", "Audio 4", "English"};
        const QStringList out{"English (1)", "French", "English (2)", "Audio 4", "English (3)"};
        QCOMPARE(track_labels::uniqueTrackLabels(in), out);
        QCOMPARE(track_labels::uniqueTrackLabels({}), QStringList());
    }

    void fromRealTrackList()
    {
        qputenv("QUENDAL_TEST_AO", "null");
        TestHome home;
        // The movie is built before the engine is created, since the first run may spend a long
        // time encoding.
        const QString file = taggedMovie();
        QVERIFY(!file.isEmpty());
        MpvEngine engine;
        QVERIFY(engine.isValid());
        // The clip is short and the engine empties its list at the end of the file, so a loaded
        // machine may play it out before the test looks: keep the list as it was announced.
        QList<MpvTrack> tracks;
        // Connected before open() so that no announcement is missed. Empty lists are skipped,
        // which keeps the last full one after playback ends.
        connect(&engine, &MpvEngine::tracksChanged, this, [&tracks](const QList<MpvTrack>& t) {
            if (!t.isEmpty())
                tracks = t;
        });
        QVERIFY(waitTask(engine.open(file, true)).ok());
        // Opening may finish before the tracks are announced, so this polls for up to 20 seconds
        // until the four subtitles are there; the audio list is then read from the same snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(PlayerTracks::subtitleCandidates(tracks).size() == 4, 20000);

        // The menu's audio list keeps "auto" first; "und" arrives as no language at all.
        const QStringList audio = labelsOf(PlayerTracks::audioCandidates(tracks), QStringLiteral("Audio"));
        const QString dot = QString::fromUtf8(" \u00b7 ");
        // "Default" takes index 0, which shifts the real tracks by one: the fourth audio stream
        // sits at index 4 and reads "Audio 5". The third loses its site address title and keeps
        // just its language.
        const QStringList expectedAudio{"Default",
                                        "English",
                                        QStringLiteral("French") + dot + QStringLiteral("French (France)"),
                                        "German",
                                        "Audio 5",
                                        "kur",
                                        QStringLiteral("Commentary")};
        QCOMPARE(audio, expectedAudio);

        const QStringList subs = labelsOf(PlayerTracks::subtitleCandidates(tracks), QStringLiteral("Subtitle"));
        // The last two tracks both come out as "Arabic" and are told apart only by the numbering
        // pass in labelsOf.
        const QStringList expectedSubs{QStringLiteral("English") + dot + QStringLiteral("SDH"), "Forced", "Arabic (1)",
                                       "Arabic (2)"};
        QCOMPARE(subs, expectedSubs);
        waitTask(engine.dispose());
    }
};

QTEST_GUILESS_MAIN(TstTrackLabels)
#include "tst_track_labels.moc"
