// The app's enrichment clients against the real service program: quendal-enrichment imports a
// small dataset in IMDb's format and a warnings file, serves them on 127.0.0.1, and the app finds
// it through the "metadata_worker_url" environment variable, as a person who runs one would.
#include "base/http_client.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/version.h"
#include "models/content_rating.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/enrichment_endpoint.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/runtime_config.h"
#include "services/update/update_service.h"

#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QUENDAL_BIN_DIR must expand to a string literal, because it is joined with the rest of the path
// at compile time.
const QString kProgram = QStringLiteral(QUENDAL_BIN_DIR "/quendal-enrichment");

// Tab-separated, "\N" for null, a header row: as IMDb publishes them (gzip-compressed below).
const std::pair<const char*, const char*> kDataset[] = {
    {"title.basics.tsv",
     "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres\n"
     "tt0000101\tmovie\tHarbour Lights\tHarbour Lights\t0\t1995\t\\N\t128\tCrime,Drama\n"
     "tt0000102\ttvSeries\tThe Long Winter\tThe Long Winter\t0\t2008\t2013\t50\tDrama\n"
     "tt0000104\tmovie\tHarbour Lights\tHarbour Lights\t0\t1962\t\\N\t95\tDrama\n"},
    {"title.ratings.tsv", "tconst\taverageRating\tnumVotes\n"
                          "tt0000101\t7.9\t120000\n"
                          "tt0000102\t8.4\t56000\n"
                          "tt0000104\t6.1\t800\n"},
    {"title.crew.tsv", "tconst\tdirectors\twriters\n"
                       "tt0000101\tnm0000201\t\\N\n"
                       "tt0000102\t\\N\t\\N\n"
                       "tt0000104\t\\N\t\\N\n"},
    {"title.principals.tsv", "tconst\tordering\tnconst\tcategory\tjob\tcharacters\n"
                             "tt0000101\t1\tnm0000202\tactress\t\\N\t[\"Mara Quill\"]\n"
                             "tt0000101\t2\tnm0000203\tactor\t\\N\t[\"Det. Rowe\"]\n"
                             "tt0000101\t3\tnm0000201\tdirector\t\\N\t\\N\n"
                             "tt0000102\t1\tnm0000202\tactress\t\\N\t[\"Edda\"]\n"},
    {"name.basics.tsv", "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles\n"
                        "nm0000201\tIvo Brandt\t1950\t\\N\tdirector\ttt0000101\n"
                        "nm0000202\tLise Varga\t1970\t\\N\tactress\ttt0000101,tt0000102\n"
                        "nm0000203\tTomas Reyes\t1965\t\\N\tactor\ttt0000101\n"},
    {"title.akas.tsv", "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle\n"
                       "tt0000101\t1\tHarbour Lights\t\\N\t\\N\toriginal\t\\N\t1\n"
                       "tt0000101\t2\tLes Feux du port\tFR\tfr\timdbDisplay\t\\N\t0\n"},
};

// One title by IMDb id, one by title and year alone.
const QByteArray kWarnings =
    R"({"imdb_id":"tt0000101","title":"Harbour Lights","year":1995,"item_id":41,"answered":22,"warnings":[)"
    R"({"category":"Violence","topic":"Is someone shot?","yes":31,"no":2},)"
    R"({"category":"Sex","topic":"Are there nude scenes?","yes":1,"no":9}]})"
    "\n"
    R"({"title":"The Long Winter","year":2008,"item_id":42,"answered":3,"warnings":[)"
    R"({"category":"Drugs/Alcohol","topic":"Does someone drink alcohol?","yes":4,"no":1}]})"
    "\n";

// The one rule matches a leading tag of a bar, two capitals and a bar, plus the spaces after it,
// and replaces it with nothing. runtimeDocument() checks both this rule and the number 4, so
// change them together.
const QByteArray kRuntime = R"({"version":4,"catalog":{"name_rules":[{"p":"^\\|[A-Z]{2}\\|\\s*","r":""}]}})";

// Makes the document that the update check reads, with an entry for "linux" alone.
QByteArray versionDocument(int build, const QString& version)
{
    return QStringLiteral(
               R"({"platforms":{"linux":{"build":%1,"version":"%2","url":"https:\/\/dl.test\/quendal.deb"}}})")
        .arg(build)
        .arg(version)
        .toUtf8();
}

// True when the file opened and took every byte; an existing file is emptied first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The destructor closes the file on return, so a program started afterwards can read the
    // content.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs the program to its end; its error output when it failed, else "".
QString runToEnd(const QStringList& args)
{
    // A local process: if the wait below gives up, leaving the function destroys the QProcess,
    // which kills a program that still runs.
    QProcess p;
    // With both channels merged, readAll() below puts normal output and errors into one message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kProgram, args);
    // waitForFinished() also returns false when the program could not be started, so this message
    // covers that case as well as two minutes without an end.
    if (!p.waitForFinished(120000))
        return QStringLiteral("%1 did not end").arg(args.join(QLatin1Char(' ')));
    // The exit status is looked at as well as the code, since the code means nothing after a
    // crash.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1: exit %2: %3")
            .arg(args.join(QLatin1Char(' ')))
            .arg(p.exitCode())
            .arg(QString::fromLocal8Bit(p.readAll()));
    return {};
}

// One running service on its own configuration folder, with the dataset and warnings imported.
class Service {
public:
    // "" when it serves, else why not.
    QString start(const QString& dir, const QByteArray& versionDoc)
    {
        // Both folders lie under the caller's folder, so two services need two different values of
        // dir; the tests use "served" and "newer".
        const QString data = dir + QStringLiteral("/data");
        const QString config = dir + QStringLiteral("/config");
        if (!QDir().mkpath(data) || !QDir().mkpath(config))
            return QStringLiteral("cannot make %1").arg(dir);
        for (const auto& [name, text] : kDataset) {
            const QString tsv = data + QLatin1Char('/') + QLatin1String(name);
            if (!writeFile(tsv, text))
                return QStringLiteral("cannot write %1").arg(tsv);
            // gzip replaces each .tsv with a .tsv.gz; -n leaves out the name and time, and -f
            // overwrites an earlier result. execute() returns a negative number when gzip is
            // missing or crashes, so the comparison with 0 catches that too.
            if (QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-nf"), tsv}) != 0)
                return QStringLiteral("gzip failed on %1").arg(tsv);
        }
        // Port 0 lets the system pick a free port, so two services can run side by side; the
        // chosen one is read from the output further down. The two document names must match the
        // files written next.
        const QByteArray serviceJson = R"({"listen":"127.0.0.1:0","titles_db":"titles.db","cache_db":"cache.db",)"
                                       R"("warnings_db":"warnings.db","runtime_document":"runtime.json",)"
                                       R"("version_document":"version.json"})";
        if (!writeFile(config + QStringLiteral("/service.json"), serviceJson) ||
            !writeFile(config + QStringLiteral("/runtime.json"), kRuntime) ||
            !writeFile(config + QStringLiteral("/version.json"), versionDoc) ||
            !writeFile(data + QStringLiteral("/warnings.jsonl"), kWarnings))
            return QStringLiteral("cannot write the configuration in %1").arg(config);
        // Both imports run to their end as separate processes before "serve" starts on the same
        // folder. The first one to fail ends start() with its message.
        if (QString e = runToEnd({QStringLiteral("import"), data, QStringLiteral("--config"), config}); !e.isEmpty())
            return e;
        if (QString e = runToEnd({QStringLiteral("import-warnings"), data + QStringLiteral("/warnings.jsonl"),
                                  QStringLiteral("--config"), config});
            !e.isEmpty())
            return e;

        // Errors of the running service go straight to the test's own error output, while its
        // standard output stays readable for the line with the address.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(kProgram, {QStringLiteral("serve"), QStringLiteral("--config"), config});
        if (!process_.waitForStarted(10000))
            return QStringLiteral("the service did not start: %1").arg(process_.errorString());
        static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)\\s*$"));
        QByteArray out;
        // The line can arrive in pieces, so they are collected until a newline is there. The loop
        // also ends when nothing comes for 60 seconds or the process exits, and the message below
        // then shows what was received.
        while (!out.contains('\n') && process_.waitForReadyRead(60000))
            out += process_.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out).section(QLatin1Char('\n'), 0, 0));
        if (!m.hasMatch())
            return QStringLiteral("the service said \"%1\", not where it listens").arg(QString::fromUtf8(out));
        url_ = m.captured(1);
        return {};
    }
    // Stops the service when its owner lets go of it, also when a failed check leaves a test
    // early. If start() gave up before "serve", there is no process and nothing to do.
    ~Service()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        // The service gets 15 seconds to end by itself after terminate() before it is killed.
        if (!process_.waitForFinished(15000))
            process_.kill();
        // kill() does not wait, so this gives the killed process time to be gone before process_
        // is destroyed.
        process_.waitForFinished(5000);
    }
    QString url() const { return url_; }

private:
    QProcess process_;
    QString url_;
};

// Points the clients at another service. The variable is set before the three resets, so a client
// that looks it up again finds the new address. It is called before each test and once more in the
// middle of updateCheck().
void pointAppAt(const QString& url)
{
    qputenv("metadata_worker_url", url.toUtf8());
    ImdbService::resetForTests();
    ContentWarningService::resetForTests();
    RuntimeConfig::resetForTests();
}

} // namespace

// One service is started for the whole run and shared by the tests, while the home, the
// preferences and the address are set up again for each. Members are destroyed in reverse order,
// so service_ goes before dir_, the folder it works in.
class TestRealService : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TestHome> home_;
    std::unique_ptr<Service> service_;

private Q_SLOTS:
    void initTestCase()
    {
        // When a check fails in initTestCase(), Qt Test runs none of the tests, so they can use
        // service_ without checking it.
        QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram + QStringLiteral(" is not built")));
        QVERIFY(dir_.isValid());
        enrichment_endpoint::setBuiltInDefaultForTests(QString()); // only the variable names it
        service_ = std::make_unique<Service>();
        // The build that runs: the document offers nothing newer.
        const QString error = service_->start(dir_.filePath(QStringLiteral("served")),
                                              versionDocument(AppVersion::buildNumber(), AppVersion::version()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void init()
    {
        // The new home comes first because the preference is stored after it; setting the language
        // earlier would write it outside this test's home.
        home_ = std::make_unique<TestHome>();
        QVERIFY(Preferences::setString(pref::kMetadataLanguage, QStringLiteral("en-US")));
        pointAppAt(service_->url());
    }
    void cleanup()
    {
        qunsetenv("metadata_worker_url");
        home_.reset();
    }
    void cleanupTestCase()
    {
        service_.reset();
        enrichment_endpoint::resetForTests();
    }

    // A film of the dataset as the title pages read it: every field the offline source knows,
    // the year telling it from its namesake.
    void titleMetadata()
    {
        // The dataset has two films called "Harbour Lights", from 1995 and 1962. The year in
        // brackets must be taken out of the title and used to choose between them.
        const auto info = QCoro::waitFor(
            ImdbService::search(QStringLiteral("Harbour Lights (1995)"), QStringLiteral("movie"), QString()));
        QVERIFY(info);
        QCOMPARE(info->imdbId, QStringLiteral("tt0000101"));
        QCOMPARE(info->title, QStringLiteral("Harbour Lights"));
        QCOMPARE(info->titleType, QStringLiteral("movie"));
        QCOMPARE(info->year, 1995);
        // The strings are the dataset's numbers made readable: 120000 votes become "120.0K", and
        // 128 minutes are 2 * 60 + 8, so "2h 8m".
        QCOMPARE(info->ratingStr(), QStringLiteral("7.9"));
        QCOMPARE(info->votesStr(), QStringLiteral("120.0K"));
        QCOMPARE(info->runtimeStr(), QStringLiteral("2h 8m"));
        QCOMPARE(info->genres, (QStringList{QStringLiteral("Crime"), QStringLiteral("Drama")}));
        // The director comes from joining two tables: title.crew gives nm0000201, which
        // name.basics calls Ivo Brandt. He is also the third entry in title.principals, but as a
        // director he must stay out of the cast summary.
        QCOMPARE(info->director, QStringLiteral("Ivo Brandt"));
        QCOMPARE(info->castSummary(), QStringLiteral("Lise Varga (Mara Quill), Tomas Reyes (Det. Rowe)"));

        // The same title found again by its id is the one answer.
        const auto byId = QCoro::waitFor(ImdbService::getById(QStringLiteral("tt0000101")));
        QVERIFY(byId);
        QCOMPARE(byId->title, QStringLiteral("Harbour Lights"));

        // Here the year is an argument of its own instead of part of the title, and it must pick
        // the other film.
        const auto older = QCoro::waitFor(
            ImdbService::search(QStringLiteral("Harbour Lights"), QStringLiteral("movie"), QString(), QString(), 1962));
        QVERIFY(older);
        QCOMPARE(older->imdbId, QStringLiteral("tt0000104"));
    }

    void finishedSeries()
    {
        // The search asks for "tv" while the dataset says "tvSeries", so the two words have to be
        // matched on the way. The end year 2013 makes yearStr() a range.
        const auto info =
            QCoro::waitFor(ImdbService::search(QStringLiteral("The Long Winter"), QStringLiteral("tv"), QString()));
        QVERIFY(info);
        QVERIFY(info->isSeries());
        QCOMPARE(info->imdbId, QStringLiteral("tt0000102"));
        QCOMPARE(info->yearStr(), QStringLiteral("2008-2013"));
    }

    // A title nobody knows is a 404, which the client keeps as a miss; the service is asked once.
    void unknownTitleIsAKnownMiss()
    {
        const QString title = QStringLiteral("No Such Film Anywhere");
        QVERIFY(!QCoro::waitFor(ImdbService::search(title, QStringLiteral("movie"), QString())));
        // The same question put to the service directly, with the language set in init(), to see
        // the status that the client's empty result does not show.
        const QUrl asked = enrichment_endpoint::address(service_->url(), u"/v1/enrich",
                                                        {{QStringLiteral("type"), QStringLiteral("movie")},
                                                         {QStringLiteral("title"), title},
                                                         {QStringLiteral("language"), QStringLiteral("en-US")}});
        const HttpResponse r = QCoro::waitFor(HttpClient::get(asked, std::chrono::seconds(10)));
        // ok() holds for a 404 too: it tells that an answer arrived, and the status is checked
        // separately.
        QVERIFY2(r.ok(), qPrintable(r.errorText));
        QCOMPARE(r.status, 404);
    }

    void filmographies()
    {
        // The spaces around the name are deliberate: the person must be found all the same.
        const QStringList titles = QCoro::waitFor(ImdbService::personTitles(QStringLiteral(" Lise Varga ")));
        QVERIFY2(titles.contains(QStringLiteral("Harbour Lights")), qPrintable(titles.join(QStringLiteral(", "))));
        QVERIFY2(titles.contains(QStringLiteral("The Long Winter")), qPrintable(titles.join(QStringLiteral(", "))));
        // An unknown person gives an empty list, not a failure.
        QCOMPARE(QCoro::waitFor(ImdbService::personTitles(QStringLiteral("Nobody Of That Name"))), QStringList{});
    }

    // Warnings found by IMDb id, and by title and year; a title without any gets none.
    void contentWarnings()
    {
        const auto byId = QCoro::waitFor(
            ContentWarningService::getWarnings(QStringLiteral("tt0000101"), QStringLiteral("Harbour Lights"), 0));
        QVERIFY(byId);
        QCOMPARE(byId->itemId, 41);
        QCOMPARE(byId->answeredTopics, 22);
        // Both topics are kept, even the one voted down; the votes count when a question such as
        // hasNudity() is asked. Violence has 31 yes against 2 no.
        QCOMPARE(byId->warnings.size(), 2);
        QVERIFY(byId->hasViolence());
        QVERIFY(!byId->hasNudity()); // 1 yes against 9 no
        QCOMPARE(byId->ageRating(), QStringLiteral("13+"));
        // getCached() returns without waiting, so this shows that the answer above was kept under
        // its IMDb id.
        QVERIFY(ContentWarningService::getCached(QStringLiteral("tt0000101")));

        // Without an id the match rests on the title and the year in brackets. This entry of the
        // warnings file has no IMDb id, so there is no other way to it.
        const auto byTitle = QCoro::waitFor(
            ContentWarningService::getWarnings(std::nullopt, QStringLiteral("The Long Winter (2008)"), 0));
        QVERIFY(byTitle);
        QCOMPARE(byTitle->itemId, 42);
        QVERIFY(byTitle->hasAlcohol());

        QVERIFY(!QCoro::waitFor(ContentWarningService::getWarnings(std::nullopt, QStringLiteral("No Such Film"), 0)));
    }

    void runtimeDocument()
    {
        // load() has to finish first, as version() and cleanName() return their results at once.
        // The space after "|EN|" is removed by the rule's \s*.
        QVERIFY(QCoro::waitFor(RuntimeConfig::load()));
        QCOMPARE(RuntimeConfig::version(), 4);
        QCOMPARE(RuntimeConfig::cleanName(QStringLiteral("|EN| Harbour Lights")), QStringLiteral("Harbour Lights"));
    }

    // The running build is offered nothing; a service whose document names a newer build offers it.
    void updateCheck()
    {
        // The shared service's document names the running build itself, and an equal build is no
        // update.
        QVERIFY(!QCoro::waitFor(UpdateService::check()));

        // A second service beside the shared one, with its own folder and port. Being local, it is
        // stopped when the test ends.
        Service newer;
        const QString error = newer.start(dir_.filePath(QStringLiteral("newer")),
                                          versionDocument(AppVersion::buildNumber() + 1, QStringLiteral("9.0.0")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The next init() points the app back at the shared service.
        pointAppAt(newer.url());
        const auto offer = QCoro::waitFor(UpdateService::check());
        QVERIFY(offer);
        QCOMPARE(offer->build, AppVersion::buildNumber() + 1);
        QCOMPARE(offer->version, QStringLiteral("9.0.0"));
        QCOMPARE(offer->url, QStringLiteral("https://dl.test/quendal.deb"));
        QCOMPARE(offer->currentVersion, AppVersion::version());
    }
};

// The tests need an event loop for processes and network but no display. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRealService)
#include "tst_real_service.moc"
