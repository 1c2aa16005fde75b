// How a title, a person and a language are matched against the offline title database.
#include "service_harness.h"

#include "imdb/normalize.h"
#include "imdb/title_db.h"
#include "routes/title_clean.h"

#include <QTemporaryDir>
#include <QTest>

using namespace enrich;
using namespace enrich::imdb;

// All lookups run against one database, imported once from the tests' dataset and only read
// afterwards. The tests for normalizing and cleaning call plain functions and do not touch it.
class TestMatching : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // A pointer, because the database can be opened only after the import has written it. It is
    // declared after the folder and so destroyed before it: the database is let go before its file
    // is deleted.
    std::unique_ptr<OfflineTitles> titles_;

    Part ask(const TitleQuery& q) { return titles_->lookup(q, SteadyClock::now() + std::chrono::seconds(5)); }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the lookups can rely on titles_ being set.
    void initTestCase()
    {
        const std::string db = (dir_.path() + "/titles.db").toStdString();
        importDatasets(enrich_test::imdbData().toStdString(), db);
        titles_ = std::make_unique<OfflineTitles>(db);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // The hyphen becomes a blank and so still parts the two words; the mark at the end leaves
        // no blank behind.
        QTest::newRow("case and punctuation") << "HARBOUR-LIGHTS!"
                                              << "harbour lights";
        // An apostrophe closes up instead of parting the word: "L'Été" becomes "lete", not "l
        // ete". The ampersand is spelled out, so titles written with "&" and with "and" share a
        // key.
        QTest::newRow("accents, ampersand, apostrophe") << "Amélie & Nino: L'Été!"
                                                        << "amelie and nino lete";
        QTest::newRow("typographic apostrophe") << "Schindler’s List"
                                                << "schindlers list";
        QTest::newRow("blanks") << "  a \t  b  "
                                << "a b";
        // A text of nothing but marks gives an empty key.
        QTest::newRow("nothing left") << " ?! "
                                      << "";
        // Dropping accents works on Cyrillic too, so two letters of this title turn into their
        // plain forms. The key is for comparing and not for showing.
        QTest::newRow("non-latin kept") << "Крёстный Отец"
                                        << "крестныи отец";
        // The tatweel only stretches a word in print, so it is dropped without a blank in its
        // place.
        QTest::newRow("Arabic tatweel") << QString::fromUtf8("نجـــمة البحـر") << QString::fromUtf8("نجمة البحر");
        QTest::newRow("Arabic harakat") << QString::fromUtf8("نَجْمَةُ البَحْرِ") << QString::fromUtf8("نجمة البحر");
        // Besides the two small marks the hamza under the alef goes as well, leaving a bare alef.
        QTest::newRow("a superscript alef and a small yeh")
            << QString::fromUtf8("هٰذا إبرٰهيمۦ") << QString::fromUtf8("هذا ابرهيم");
        // The invisible direction marks must vanish without a trace. Treated like punctuation, the
        // one inside the word would split it in two and the key would never match.
        QTest::newRow("an Arabic letter mark inside a word")
            << QString::fromUtf8("نجم\u061Cة\u200F البحر") << QString::fromUtf8("نجمة البحر");
        QTest::newRow("a zero-width non-joiner") << QString::fromUtf8("می\u200Cخواهم") << QString::fromUtf8("میخواهم");
    }

    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(normalizeTitle(text.toStdString())), key);
    }

    // A year of 0 means that none was found in the title.
    void clean_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");
        QTest::newRow("a country and a dash") << "FR - Dune"
                                              << "Dune" << 0;
        QTest::newRow("a country and a colon") << "UK: The Office"
                                               << "The Office" << 0;
        // A colon right after a country tag is enough, with no blank needed behind it.
        QTest::newRow("a colon without a blank") << "DE:Das Boot"
                                                 << "Das Boot" << 0;
        QTest::newRow("a bar") << "AR| Bab El Hara"
                               << "Bab El Hara" << 0;
        QTest::newRow("bars around") << "|AR| Bab El Hara"
                                     << "Bab El Hara" << 0;
        QTest::newRow("square brackets") << "[FR] Le Grand Bleu"
                                         << "Le Grand Bleu" << 0;
        QTest::newRow("parentheses at the end") << "The Office (US)"
                                                << "The Office" << 0;
        // Between brackets a tag counts in lower case as well.
        QTest::newRow("braces, lower case") << "{fr} Amelie"
                                            << "Amelie" << 0;
        QTest::newRow("a three-letter tag") << "ENG - Night Harbour"
                                            << "Night Harbour" << 0;
        QTest::newRow("a tag after a dash") << "Night Harbour - EN"
                                            << "Night Harbour" << 0;
        QTest::newRow("quality words") << "Dune 4K HEVC x265"
                                       << "Dune" << 0;
        QTest::newRow("more quality words") << "Dune FHD MULTI"
                                            << "Dune" << 0;
        QTest::newRow("a resolution") << "Dune 1080p"
                                      << "Dune" << 0;
        QTest::newRow("quality in brackets") << "Dune [MULTI] (4K)"
                                             << "Dune" << 0;
        QTest::newRow("a year in brackets") << "Dune (2021)"
                                            << "Dune" << 2021;
        // Tags stand on both sides of the year, so it is recognized only when the words behind it
        // are taken off too. What stays is "Dune" with 2021.
        QTest::newRow("everything") << "|FR| Dune (2021) [MULTI] 4K HEVC"
                                    << "Dune" << 2021;
        QTest::newRow("a year in square brackets, then a tag") << "Heat [1995] - US"
                                                               << "Heat" << 1995;
        // Without a bar, dash, colon or bracket to set it apart, a country word belongs to the
        // title, at the end as here or at the start as in the next row.
        QTest::newRow("a trailing country word is the title's") << "The Office UK"
                                                                << "The Office UK" << 0;
        QTest::newRow("a leading country word is the title's") << "UK The Office"
                                                               << "UK The Office" << 0;
        // Quality words are taken off the end, not the start, so "SD" stays here.
        QTest::newRow("a title that begins with a short word") << "SD Gundam Force"
                                                               << "SD Gundam Force" << 0;
        // Three capitals before a colon are not enough to make a tag, so "CSI" stays where "UK"
        // went.
        QTest::newRow("an acronym before a colon") << "CSI: Miami"
                                                   << "CSI: Miami" << 0;
        // The colon sits tight against the word before it, so what follows is part of the title.
        // In the next row a blank stands before the colon and the "FR" after it goes.
        QTest::newRow("a country code after a colon") << "CSI: NY"
                                                      << "CSI: NY" << 0;
        QTest::newRow("a tag after a spaced colon") << "Dune : FR"
                                                    << "Dune" << 0;
        // "II" stays after a dash where "EN" went: two capitals there must be a known tag to be
        // cut.
        QTest::newRow("a numeral after a dash") << "Rocky - II"
                                                << "Rocky - II" << 0;
        QTest::newRow("a tag after a bar") << "Dune| FR"
                                           << "Dune" << 0;
        // Before a colon the case matters: "It" is an ordinary word.
        QTest::newRow("mixed case before a colon") << "It: Chapter Two"
                                                   << "It: Chapter Two" << 0;
        // Digits in brackets are not a year by that alone; 500 stays in the title, and the year
        // stays 0.
        QTest::newRow("a number in brackets") << "(500) Days of Summer"
                                              << "(500) Days of Summer" << 0;
        QTest::newRow("words in brackets") << "Dune (Part Two)"
                                           << "Dune (Part Two)" << 0;
        // A quality word that is the whole title is kept, for cutting it would leave nothing. The
        // next row reaches the same state after its tag is removed.
        QTest::newRow("a film named as a quality word") << "Cam"
                                                        << "Cam" << 0;
        QTest::newRow("a title of one word after a tag") << "FR - Cam"
                                                         << "Cam" << 0;
        // When everything is a tag the text comes back unchanged, not empty, so there is still
        // something to look up.
        QTest::newRow("only tags") << "[FR] (4K)"
                                   << "[FR] (4K)" << 0;
        // Only a year in brackets is taken out; a bare number at the end may belong to the name,
        // as here.
        QTest::newRow("a bare year is the title's") << "Blade Runner 2049"
                                                    << "Blade Runner 2049" << 0;
        QTest::newRow("an unclosed bracket") << "Dune (FR"
                                             << "Dune (FR" << 0;
    }

    void clean()
    {
        QFETCH(QString, asked);
        QFETCH(QString, title);
        QFETCH(int, year);
        const title_clean::Cleaned c = title_clean::clean(asked.toStdString());
        QCOMPARE(QString::fromStdString(c.title), title);
        QCOMPARE(c.year, year);
    }

    void match_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("imdbId"); // "" when nothing matches

        QTest::newRow("exact") << "Harbour Lights"
                               << "movie" << 1999 << "tt0000101";
        // Two films bear this name, tt0000101 of 1999 and tt0000102 of 2001. Asked with 2001 the
        // second wins by its exact year, although the first has more votes.
        QTest::newRow("exact year beats votes") << "Harbour Lights"
                                                << "movie" << 2001 << "tt0000102";
        // The year 2000 is one off from both 1999 and 2001, so the votes decide.
        QTest::newRow("one year off, both: most votes") << "harbour lights"
                                                        << "movie" << 2000 << "tt0000101";
        // A year may be off by one: 1998 still finds the film of 1999, while 1997 in the next row
        // is two off and finds nothing.
        QTest::newRow("one year before") << "Harbour Lights"
                                         << "movie" << 1998 << "tt0000101";
        QTest::newRow("two years off") << "Harbour Lights"
                                       << "movie" << 1997 << "";
        QTest::newRow("no year: most votes") << "Harbour Lights"
                                             << "" << 0 << "tt0000101";
        QTest::newRow("a movie is not a series") << "Harbour Lights"
                                                 << "tv" << 0 << "";
        QTest::newRow("punctuation and case") << "HARBOUR-LIGHTS!"
                                              << "movie" << 0 << "tt0000101";
        QTest::newRow("tvSeries is tv") << "Glass Orchard"
                                        << "tv" << 2008 << "tt0000103";
        QTest::newRow("a series is not a movie") << "Glass Orchard"
                                                 << "movie" << 0 << "";
        QTest::newRow("multi takes either") << "Glass Orchard"
                                            << "" << 0 << "tt0000103";
        QTest::newRow("tvMiniSeries is tv") << "Northern Line"
                                            << "tv" << 2019 << "tt0000106";
        // A tvMovie is ranked together with the movies, so votes choose between the two kinds.
        QTest::newRow("tvMovie and movie: most votes") << "Crash Course"
                                                       << "movie" << 2004 << "tt0000108";
        QTest::newRow("original title") << "Le Jardin d'Hiver"
                                        << "movie" << 2001 << "tt0000105";
        QTest::newRow("a release title (aka)") << "Der Wintergarten"
                                               << "movie" << 0 << "tt0000105";
        QTest::newRow("an aka of a series") << "verger de verre"
                                            << "tv" << 0 << "tt0000103";
        QTest::newRow("a working title never matches") << "Project Lantern"
                                                       << "" << 0 << "";
        QTest::newRow("an episode is not matched") << "Pilot"
                                                   << "" << 0 << "";
        // A title whose own year is unknown cannot confirm the year asked for, so it does not
        // match; without a year in the query it does.
        QTest::newRow("a title without a year, asked with one") << "Quiet Hours"
                                                                << "movie" << 2000 << "";
        QTest::newRow("a title without a year, asked without") << "Quiet Hours"
                                                               << "movie" << 0 << "tt0000111";
    }

    void match()
    {
        QFETCH(QString, title);
        QFETCH(QString, type);
        QFETCH(int, year);
        QFETCH(QString, imdbId);
        TitleQuery q;
        q.title = title.toStdString();
        q.type = type.toStdString();
        q.year = year;
        const Part p = ask(q);
        // A miss has no fields worth reading, so the row ends after its outcome is checked.
        if (imdbId.isEmpty()) {
            QCOMPARE(int(p.outcome), int(Outcome::NotFound));
            return;
        }
        QCOMPARE(int(p.outcome), int(Outcome::Found));
        QCOMPARE(QString::fromStdString(p.fields.value("imdb_id", "")), imdbId);
    }

    // The title in the asked language comes from title.akas: the release title of the asked
    // region, else one marked with the language; else the primary title in English.
    void language_data()
    {
        QTest::addColumn<QString>("imdbId");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("textLanguage");
        QTest::newRow("region of the tag") << "tt0000101"
                                           << "fr-FR"
                                           << "Lumières du port"
                                           << "fr-FR";
        // A bare "fr" names no region, so the language's own is used.
        QTest::newRow("the language's own region") << "tt0000105"
                                                   << "fr"
                                                   << "Le Jardin d'Hiver"
                                                   << "fr";
        QTest::newRow("German") << "tt0000105"
                                << "de"
                                << "Der Wintergarten"
                                << "de";
        // No title fits by region here, so the one marked as Spanish is taken. The answer still
        // carries the tag as it was asked, es-MX.
        QTest::newRow("by the language column") << "tt0000105"
                                                << "es-MX"
                                                << "El jardín de invierno"
                                                << "es-MX";
        QTest::newRow("region and language") << "tt0000103"
                                             << "fr-CA"
                                             << "Verger de verre"
                                             << "fr-CA";
        QTest::newRow("English: the US release") << "tt0000105"
                                                 << "en-US"
                                                 << "Winter Garden"
                                                 << "en-US";
        // The fallback is labelled "en" and not "ja-JP", so a caller can see that the title is not
        // in the language it wanted.
        QTest::newRow("no title in that language") << "tt0000101"
                                                   << "ja-JP"
                                                   << "Harbour Lights"
                                                   << "en";
        QTest::newRow("no language asked") << "tt0000105"
                                           << ""
                                           << "Winter Garden"
                                           << "en";
    }

    void language()
    {
        QFETCH(QString, imdbId);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, textLanguage);
        // Asking by id settles which title is meant, so a row can differ only in the choice of
        // language.
        TitleQuery q;
        q.imdbId = imdbId.toStdString();
        q.language = language.toStdString();
        const Part p = ask(q);
        QCOMPARE(int(p.outcome), int(Outcome::Found));
        QCOMPARE(QString::fromStdString(p.fields.value("title", "")), title);
        QCOMPARE(QString::fromStdString(p.fields.value("language", "")), textLanguage);
    }

    // An IMDb id the database does not hold falls back to the title, when there is one.
    void unknownIdFallsBackToTheTitle()
    {
        TitleQuery q;
        q.imdbId = "tt9999999";
        QCOMPARE(int(ask(q).outcome), int(Outcome::NotFound));
        // The same query is asked again with its unknown id still set; only the title is new.
        q.title = "Glass Orchard";
        QCOMPARE(ask(q).fields.value("imdb_id", ""), "tt0000103");
    }

    // A name two people share goes to the one with the most credits; credits are the titles of
    // title.principals and knownForTitles, most voted first, episodes left out.
    void person()
    {
        // The odd case and the double blank are meant to be there: names are compared in a
        // normalized form, like titles.
        PersonQuery q{"john  SMITH", "en-US"};
        const Part p = titles_->person(q, SteadyClock::now() + std::chrono::seconds(5));
        QCOMPARE(int(p.outcome), int(Outcome::Found));
        QCOMPARE(p.fields.value("imdb_id", ""), "nm0000302");
        QStringList titles;
        for (const Json& c : p.fields["credits"])
            titles << QString::fromStdString(c.value("title", ""));
        QCOMPARE(titles, (QStringList{"Glass Orchard", "Harbour Lights", "Winter Garden", "Open Window"}));
        // The second credit is Harbour Lights, and it carries the character that this person plays
        // in it.
        QCOMPARE(p.fields["credits"][1].value("character", ""), "The \"Doc\"");

        // Credited only through an episode: the person is known, the episode is not a credit.
        const Part composer = titles_->person({"Only Composer", "en"}, SteadyClock::now() + std::chrono::seconds(5));
        // With no credit left the answer is NotFound, the same as for a name that nobody bears.
        QCOMPARE(int(composer.outcome), int(Outcome::NotFound));

        const Part french = titles_->person({"Dana Holt", "fr-FR"}, SteadyClock::now() + std::chrono::seconds(5));
        // The language of the query reaches the credits too: Harbour Lights is listed under its
        // French release title.
        QCOMPARE(french.fields["credits"][0].value("title", ""), "Lumières du port");

        QCOMPARE(int(titles_->person({"Nobody Here", "en"}, SteadyClock::now() + std::chrono::seconds(5)).outcome),
                 int(Outcome::NotFound));
    }

    // A source past its deadline answers Failed, never a miss.
    void pastTheDeadline()
    {
        TitleQuery q;
        q.title = "Harbour Lights";
        // This title is found by other tests, so only the deadline, one millisecond in the past,
        // can stop it. Failed lets a caller tell a question left unanswered from a title that is
        // not there.
        QCOMPARE(int(titles_->lookup(q, SteadyClock::now() - std::chrono::milliseconds(1)).outcome),
                 int(Outcome::Failed));
    }
};

QTEST_GUILESS_MAIN(TestMatching)
#include "tst_matching.moc"
