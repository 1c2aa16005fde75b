/*
 * Runs the content warning service and its settings against a fake server, and checks what is
 * asked, what is returned and what stays behind. Lookups go through get(), which waits for the
 * coroutine to end. A rating can come from memory, from stored preferences or from a request, so
 * tests count requests and call resetForTests() to empty memory while the store stays. Qt Test
 * runs init() and cleanup() around each data row, giving every row a new home and server. The age
 * labels, title cleaning and highlights are checked as tables, without a request.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/enrichment/content_warning_service.h"
#include "services/enrichment/content_warning_settings.h"
#include "services/enrichment/enrichment_endpoint.h"

#include "fake_enrichment_server.h"
#include "test_home.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using Fault = FakeEnrichmentServer::Fault;

// Lets QTest::addColumn and QFETCH carry a list of warnings. The macro specialises a global
// template, so it has to stay outside the anonymous namespace below.
Q_DECLARE_METATYPE(QList<ContentWarning>)

namespace {

// An answer in the service's shape.
const QByteArray kMatrix = R"({"title":"The Matrix","item_id":42,"answered":31,"warnings":[
  {"category":"Violence","topic":"Someone is shot","yes":12,"no":2},
  {"category":"Animal","topic":"A dog dies","yes":0,"no":9},"junk",
  {"topic":"Flashing lights"}]})";

// The default votes, 5 to 1, make a warning count as flagged. A row passes its own votes only when
// the vote itself is under test.
ContentWarning w(const char* category, const char* description, int yes = 5, int no = 1)
{
    return ContentWarning{QString::fromUtf8(category), QString::fromUtf8(description), yes, no};
}

// Blocks until the coroutine has finished while an event loop keeps running, so replies and
// timeouts can still arrive. An empty result means that the lookup failed or that no request could
// be made.
std::optional<ContentRating> get(std::optional<QString> imdb, const QString& title, int tmdb = 0)
{
    return QCoro::waitFor(ContentWarningService::getWarnings(std::move(imdb), title, tmdb));
}

QString queryText(const QUrlQuery& q) { return q.toString(QUrl::FullyEncoded); }

} // namespace

class TestContentWarnings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    // Must outlive every lookup of the row, because it answers the requests they send.
    std::unique_ptr<FakeEnrichmentServer> service_;

private Q_SLOTS:
    // Values are copied and written out level by level: an answer nested past the limit is refused.
    void answerNestedPastTheLimit()
    {
        // The brackets balance, so depth alone is the reason for the refusal. The second check
        // shows that an ordinary answer still passes with the same call.
        const QByteArray deep = QByteArray(1100, '[') + QByteArray(1100, ']');
        QVERIFY(!ContentWarningService::readAnswer("{\"item_id\":1,\"warnings\":[{\"topic\":" + deep + "}]}", {}));
        QVERIFY(ContentWarningService::readAnswer(kMatrix, {}));
    }

    // The home comes first, so that preferences written from here on belong to this row. Memory is
    // emptied before the server is set up, and one known film is registered for the tests that
    // need an answer.
    void init()
    {
        home_ = std::make_unique<TestHome>();
        ContentWarningService::resetForTests();
        service_ = std::make_unique<FakeEnrichmentServer>();
        service_->install();
        service_->addWarnings(QStringLiteral("tt0133093"), kMatrix);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(). The last reset drops ratings held in memory,
        // which would otherwise answer the next row without a request.
        service_.reset();
        home_.reset();
        ContentWarningService::resetForTests();
    }

    // The rows fix both the rungs and their precedence. An item id of 0 gives "Not rated" whatever
    // is flagged, then the strictest flagged warning decides, and only when none sets an age does
    // the number of answered topics count.
    void ageLadder_data()
    {
        QTest::addColumn<QList<ContentWarning>>("warnings");
        // Qt Test compares the type of each streamed value with its column, which is why the rows
        // write qint64(1) and not a plain 1.
        QTest::addColumn<qint64>("itemId");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QString>("label");
        QTest::newRow("no item") << QList{w("Sex", "nude scene")} << qint64(0) << 30 << "Not rated";
        // An empty list proves little unless enough topics were answered: 25 give "All Ages" while
        // 10 in the next row do not, so the threshold lies above 10 and at or below 25.
        QTest::newRow("nothing flagged, enough answers") << QList<ContentWarning>{} << qint64(1) << 25 << "All Ages";
        QTest::newRow("nothing flagged, few answers") << QList<ContentWarning>{} << qint64(1) << 10 << "Not rated";
        QTest::newRow("gore in any category") << QList{w("Other", "Some GORE")} << qint64(1) << 0 << "18+";
        // The category and the description work together here. Sex alone or nudity alone gives 16+
        // in the rows below, and both in one warning give 18+.
        QTest::newRow("sex and nudity") << QList{w("Sex", "A nude scene")} << qint64(1) << 0 << "18+";
        // A tie of 5 to 5 is not flagged, so yes votes must outnumber no votes. With nothing
        // flagged, the 25 answers decide the label.
        QTest::newRow("sex, tied votes") << QList{w("Sex", "A nude scene", 5, 5)} << qint64(1) << 25 << "All Ages";
        QTest::newRow("abuse") << QList{w("Abuse", "")} << qint64(1) << 0 << "18+";
        QTest::newRow("sex alone") << QList{w("Sex", "kissing")} << qint64(1) << 0 << "16+";
        QTest::newRow("nudity alone") << QList{w("Other", "nude beach")} << qint64(1) << 0 << "16+";
        QTest::newRow("lgbtq is romance") << QList{w("LGBTQ+", "")} << qint64(1) << 0 << "16+";
        // Two rungs at once: Animal alone would give 7+, and Bodily Harm lifts the result to 13+.
        QTest::newRow("violence") << QList{w("Bodily Harm", ""), w("Animal", "")} << qint64(1) << 0 << "13+";
        QTest::newRow("drink") << QList{w("Other", "They drink a lot")} << qint64(1) << 0 << "13+";
        QTest::newRow("animal") << QList{w("Animal", "")} << qint64(1) << 0 << "7+";
        QTest::newRow("profanity") << QList{w("Other", "Profanity")} << qint64(1) << 0 << "7+";
        QTest::newRow("self-harm") << QList{w("Other", "self-harm")} << qint64(1) << 0 << "7+";
        QTest::newRow("religious") << QList{w("Religious", "")} << qint64(1) << 0 << "7+";
        // Photosensitive is flagged but sets no age, so the result falls back on the answer count:
        // 5 is too few, 40 in the next row is enough.
        QTest::newRow("flashing only, few answers") << QList{w("Photosensitive", "")} << qint64(1) << 5 << "Not rated";
        QTest::newRow("flashing only, many answers") << QList{w("Photosensitive", "")} << qint64(1) << 40 << "All Ages";
    }
    void ageLadder()
    {
        QFETCH(QList<ContentWarning>, warnings);
        QFETCH(qint64, itemId);
        QFETCH(int, answered);
        ContentRating r;
        r.itemId = itemId;
        r.answeredTopics = answered;
        r.warnings = warnings;
        QTEST(r.ageRating(), "label");
    }

    // Titles arrive with provider prefixes, quality marks and language tags that would spoil a
    // search. A string literal streamed into a row is stored as a QString, so these columns must
    // be QString.
    void cleansTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clean");
        QTest::newRow("year in parentheses") << "Heat (1995) HD"
                                             << "Heat";
        QTest::newRow("trailing year") << "Dune 2021"
                                       << "Dune";
        QTest::newRow("trailing letter") << "Alien x"
                                         << "Alien";
        // VF goes because it stands as a word of its own, while the letters inside "Revolution"
        // must not be taken for a tag.
        QTest::newRow("tag inside a word stays") << "Revolution VF"
                                                 << "Revolution";
        QTest::newRow("french tag") << "Amélie FRENCH"
                                    << "Amélie";
        QTest::newRow("provider prefix, stars") << "|FR| ★ Léon"
                                                << "Léon";
        QTest::newRow("small caps HD") << "Joker ᴴᴰ"
                                       << "Joker";
        QTest::newRow("vost word") << "Parasite VOSTFR 4K"
                                   << "Parasite";
    }
    void cleansTitles()
    {
        QFETCH(QString, title);
        QTEST(ContentWarningService::cleanTitle(title), "clean");
    }

    // The expected text also fixes the order of the parameters: imdb, tmdb, title, year. The year
    // is cut from the title and sent on its own, as "The Matrix (1999)" shows.
    void sendsQueries_data()
    {
        QTest::addColumn<QString>("imdb"); // "~": absent
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("tmdb");
        QTest::addColumn<QString>("query"); // "-": no request
        QTest::newRow("imdb and title") << "tt0133093"
                                        << "The Matrix (1999)" << 603
                                        << "imdb=tt0133093&tmdb=603&title=The%20Matrix&year=1999";
        // An id in the "tmdb:" form is not sent as an imdb value. With an empty title, the number
        // alone makes up the query.
        QTest::newRow("tmdb form only") << "tmdb:m:603"
                                        << "" << 603 << "tmdb=603";
        // A literal plus has to travel as %2B, since a bare one in a query can be read as a space.
        QTest::newRow("title, plus encoded") << "~"
                                             << "Romeo + Juliet 1996" << 0 << "title=Romeo%20%2B%20Juliet&year=1996";
        // The title is cleaned down to nothing and both numbers are 0, so no parameter is left and
        // no request may go out.
        QTest::newRow("nothing to send") << "tmdb:m:0"
                                         << "|FR| ★" << 0 << "-";
    }
    void sendsQueries()
    {
        QFETCH(QString, imdb);
        QFETCH(QString, title);
        QFETCH(int, tmdb);
        QFETCH(QString, query);
        const std::optional<QString> id = imdb == QLatin1String("~") ? std::nullopt : std::optional(imdb);
        get(id, title, tmdb);
        // The result of get() is ignored on purpose: most rows have no answer registered, and only
        // the request that went out matters.
        const QList<QUrlQuery> asked = service_->queries(QStringLiteral("/v1/warnings"));
        QCOMPARE(asked.size(), query == QLatin1String("-") ? 0 : 1);
        // Guards first(), which must not be called on an empty list, for the row that expects no
        // request.
        if (!asked.isEmpty()) {
            QCOMPARE(queryText(asked.first()), query);
            QCOMPARE(service_->http().requests().first().header("accept"), QByteArray("application/json"));
        }
    }

    void readsAndKeepsRatings()
    {
        std::optional<ContentRating> r = get(QStringLiteral("tt0133093"), QStringLiteral("Matrix"));
        QVERIFY(r);
        QCOMPARE(r->title, QStringLiteral("The Matrix"));
        QCOMPARE(r->itemId, 42);
        QCOMPARE(r->answeredTopics, 31);
        // Of the four entries the string "junk" is dropped, and its neighbours are kept in their
        // order.
        QCOMPARE(r->warnings.size(), 3); // the non-object skipped
        // The third entry has no category and takes "Other". It has no votes either, so it is not
        // flagged: only Violence, 12 to 2, is, and that yields the 13+ below.
        QCOMPARE(r->warnings[2].category, QStringLiteral("Other"));
        QCOMPARE(r->flaggedWarnings().size(), 1);
        QCOMPARE(r->ageRating(), QStringLiteral("13+"));
        QVERIFY(ContentWarningService::getCached(QStringLiteral("tt0133093")));

        // Memory, then the store of a new process: no second request.
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        // Stands in for a restart: memory is lost and the preferences remain. getCached() then
        // misses although the record is stored, which shows that it looks in memory only.
        ContentWarningService::resetForTests();
        QVERIFY(!ContentWarningService::getCached(QStringLiteral("tt0133093")));
        r = get(QStringLiteral("tt0133093"), QString());
        QVERIFY(r);
        QCOMPARE(r->warnings[0].yesVotes, 12);
        QCOMPARE(r->title, QStringLiteral("The Matrix"));
        QCOMPARE(service_->count(QStringLiteral("/v1/warnings")), 1);
        const QString stored = Preferences::getString(QStringLiteral("cw_tt0133093")).value_or(QString());
        // Compares the raw text, so renaming or reordering the stored keys fails here even if
        // reading still works. Note that "item_id" in the answer becomes "itemId" in the store.
        QVERIFY2(
            stored.startsWith(QLatin1String(R"({"title":"The Matrix","itemId":42,"answeredTopics":31,"warnings":[)")),
            qPrintable(stored));
    }

    void ratingsWithoutDataAreNotKept()
    {
        // The warning has three yes votes, yet the item id of 0 means there is no data. The caller
        // still gets the rating, but neither memory nor store keeps it, so the second lookup asks
        // again.
        service_->addWarnings(QStringLiteral("Obscure"), R"({"item_id":0,"warnings":[{"category":"Sex","yes":3}]})");
        std::optional<ContentRating> r = get(std::nullopt, QStringLiteral("Obscure"));
        QVERIFY(r);
        QVERIFY(!r->hasData());
        QVERIFY(get(std::nullopt, QStringLiteral("Obscure")));
        QCOMPARE(service_->count(QStringLiteral("/v1/warnings")), 2);
        QVERIFY(!Preferences::contains(QStringLiteral("cw_Obscure")));
    }

    // Stored ratings count for exactly seven days.
    void storeLifetime()
    {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL);
        // Set before the first lookup, so that the age of the stored record is measured from a
        // known start.
        Clock::setManual(start);
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        // 7 × 24 × 3600 × 1000 = 604,800,000 ms. At exactly this age the record still counts, and
        // one millisecond later it does not.
        Clock::advance(std::chrono::milliseconds(604'800'000));
        // Without this reset memory could answer, and the age of the stored record would not be
        // tested.
        ContentWarningService::resetForTests();
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        QCOMPARE(service_->count(QStringLiteral("/v1/warnings")), 1);

        Clock::advance(1ms);
        ContentWarningService::resetForTests();
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        QCOMPARE(service_->count(QStringLiteral("/v1/warnings")), 2); // stale, fetched and written afresh
        ContentWarningService::resetForTests();
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        QCOMPARE(service_->count(QStringLiteral("/v1/warnings")), 2);
    }

    void preloadsTheStore()
    {
        Clock::setManual(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL));
        QVERIFY(get(QStringLiteral("tt0133093"), QString()));
        // A well-formed record dated 1 ms after the epoch, so its age alone must keep it out. The
        // next one has an object where the list of warnings belongs.
        Preferences::setString(QStringLiteral("cw_Old"), QStringLiteral(R"({"itemId":3,"warnings":[],"cachedAt":1})"));
        Preferences::setString(QStringLiteral("cw_Broken"), QStringLiteral(R"({"itemId":3,"warnings":{}})"));
        ContentWarningService::resetForTests();
        QCoro::waitFor(ContentWarningService::preloadDiskCache());
        // The fallback turns a miss into a failed comparison instead of reading an empty optional.
        QCOMPARE(ContentWarningService::getCached(QStringLiteral("tt0133093")).value_or(ContentRating{}).itemId, 42);
        QVERIFY(!ContentWarningService::getCached(QStringLiteral("Old")));
        QVERIFY(!ContentWarningService::getCached(QStringLiteral("Broken")));
        // Once per process.
        Preferences::setString(QStringLiteral("cw_Later"),
                               Preferences::getString(QStringLiteral("cw_tt0133093")).value());
        QCoro::waitFor(ContentWarningService::preloadDiskCache());
        // "Later" is a copy of a valid, fresh record, so its absence can only come from the second
        // preload doing nothing.
        QVERIFY(!ContentWarningService::getCached(QStringLiteral("Later")));
    }

    void faultsGiveNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("404") << int(Fault::notFound);
        QTest::newRow("500") << int(Fault::serverError);
        QTest::newRow("invalid UTF-8") << int(Fault::invalidUtf8);
        QTest::newRow("wrong types") << int(Fault::wrongTypes);
        QTest::newRow("not an object") << int(Fault::notObject);
        QTest::newRow("stall") << int(Fault::stall);
        QTest::newRow("answer past the size cap") << int(Fault::oversize);
    }
    void faultsGiveNothing()
    {
        QFETCH(int, fault);
        service_->setFault(QStringLiteral("/v1/warnings"), Fault(fault));
        // A failed lookup has to stay silent: the number of log lines must be the same afterwards.
        const qsizetype logLines = AppLog::lines().size();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!get(QStringLiteral("tt0133093"), QStringLiteral("The Matrix")));
        // Matters for the stall, where no answer comes and the lookup must give up by itself
        // within this bound.
        QVERIFY(clock.elapsed() < 18000);
        QVERIFY(!ContentWarningService::getCached(QStringLiteral("tt0133093")));
        QVERIFY(!Preferences::contains(QStringLiteral("cw_tt0133093")));
        QCOMPARE(AppLog::lines().size(), logLines);
        service_->setFault(QStringLiteral("/v1/warnings"), Fault::none);
        QVERIFY(get(QStringLiteral("tt0133093"), QStringLiteral("The Matrix"))); // a failure is not remembered
    }

    void noAddressNoRequest()
    {
        // Both the preference and the built-in default are emptied, because either one would be
        // enough to send a request.
        Preferences::remove(pref::kEnrichmentUrl);
        enrichment_endpoint::setBuiltInDefaultForTests(QString());
        QVERIFY(!get(QStringLiteral("tt0133093"), QStringLiteral("The Matrix")));
        QCOMPARE(service_->http().requests().size(), 0);
    }

    void settingsRoundTrip_data()
    {
        QTest::addColumn<qint64>("storedMode");
        QTest::addColumn<int>("mode");
        QTest::newRow("family") << qint64(1) << int(ContentFilterMode::family);
        // Out-of-range numbers are clamped to the nearest mode: 7 becomes custom, which is 3, and
        // -1 becomes off.
        QTest::newRow("above the last") << qint64(7) << int(ContentFilterMode::custom);
        QTest::newRow("negative") << qint64(-1) << int(ContentFilterMode::off);
    }
    void settingsRoundTrip()
    {
        QFETCH(qint64, storedMode);
        Preferences::setInt(pref::kContentWarningMode, storedMode);
        ContentWarningSettings s = QCoro::waitFor(ContentWarningSettings::load());
        QTEST(int(s.mode), "mode");
        // Nothing was stored for this setting, so this checks its default.
        QVERIFY(s.show);
        s.show = false;
        s.mode = ContentFilterMode::custom;
        s.customCategories = {QStringLiteral("Gore"), QStringLiteral("Animal")};
        QVERIFY(QCoro::waitFor(s.save()));
        const ContentWarningSettings back = QCoro::waitFor(ContentWarningSettings::load());
        QCOMPARE(back.show, false);
        QCOMPARE(back.mode, ContentFilterMode::custom);
        QCOMPARE(back.customCategories, s.customCategories);
        // The fallback of -9 is no valid mode, so a missing value cannot pass for a stored one.
        QCOMPARE(Preferences::getInt(pref::kContentWarningMode).value_or(-9), 3);
    }

    void highlights_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("highlight");
        QTest::newRow("off") << int(ContentFilterMode::off) << "Sex"
                             << "" << false;
        QTest::newRow("family, language") << int(ContentFilterMode::family) << "Language"
                                          << "" << true;
        QTest::newRow("family, violence") << int(ContentFilterMode::family) << "Violence"
                                          << "" << false;
        // The category alone would not match; the description does, and letter case is ignored.
        QTest::newRow("family, nude description") << int(ContentFilterMode::family) << "Other"
                                                  << "A NUDE scene" << true;
        QTest::newRow("kid safe, language") << int(ContentFilterMode::kidSafe) << "Language"
                                            << "" << true;
        QTest::newRow("kid safe, gore anywhere") << int(ContentFilterMode::kidSafe) << "Other"
                                                 << "Gore galore" << true;
        // Highlighting and the age label follow separate rules: a religious topic earns 7+ on the
        // ladder but is not highlighted here.
        QTest::newRow("kid safe, religious") << int(ContentFilterMode::kidSafe) << "Religious"
                                             << "" << false;
        QTest::newRow("custom") << int(ContentFilterMode::custom) << "Animal"
                                << "" << true;
    }
    void highlights()
    {
        QFETCH(int, mode);
        QFETCH(QString, category);
        QFETCH(QString, description);
        ContentWarningSettings s;
        s.mode = ContentFilterMode(mode);
        // Set for every mode, though only the custom row depends on it.
        s.customCategories = {QStringLiteral("Animal")};
        QTEST(s.shouldHighlight(ContentWarning{category, description, 1, 0}), "highlight");
    }
};

// Creates a core application without a GUI, which supplies the event loop that waiting needs. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestContentWarnings)
#include "tst_content_warnings.moc"
