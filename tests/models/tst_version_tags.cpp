/*
 * Table-driven Qt tests for what is read out of a stream title: its language, subtitle and
 * multi-audio marks, its quality, and whether the language filter keeps it. Each `_data` slot
 * fills a table of titles and expected results, and the slot of the same name runs once per row,
 * handing the title to the parser or the filter and comparing the answer. The parser tests keep no
 * state, but the filter's mode is shared by the whole process. Each test of the filter therefore
 * sets the mode it needs first and ends with it off.
 */
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "models/stream_version_tags.h"
#include "services/provider/content_lang_filter.h"

#include "test_home.h"

#include <QThread>
#include <QtTest>

#include <memory>

using Opt = std::optional<QString>;
// Qt Test's `addColumn` accepts only types known to the meta-type system, so this has to stand at
// global scope before the first table that has an `Opt` column.
Q_DECLARE_METATYPE(Opt)

namespace {
// Rows are checked against the column's exact type, so "no value" has to be streamed as an `Opt`;
// a bare `std::nullopt` would not match.
Opt none() { return std::nullopt; }
// Wraps a literal for the same reason: streamed directly it would arrive as a QString, not as an
// `Opt`. It is read as Latin-1, so keep the codes in ASCII.
Opt code(const char* c) { return QString::fromLatin1(c); }
} // namespace

class TestVersionTags : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row holds the title, then the five expected results in column order. Values are matched to
    // columns by position, so a new column needs a value in every row.
    void versionTags_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<Opt>("language");
        QTest::addColumn<bool>("hasSubs");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("vost");
        QTest::addColumn<QStringList>("chips");

        const QStringList noChips;
        // Marks as providers write them.
        QTest::newRow("prefix") << "FR - Le Film" << code("FR") << false << false << false << QStringList{"FR"};
        // It has the shape of a prefix, two capitals and a dash, but the code must also be a known
        // one.
        QTest::newRow("unknown prefix") << "XX - Film" << none() << false << false << false << noChips;
        QTest::newRow("multi") << "Le Film MULTI" << none() << false << true << false << QStringList{"MULTI"};
        // The hyphen of the title becomes a slash in both the language and the chip: "AR-EN" gives
        // "AR/EN".
        QTest::newRow("pair") << "The Movie AR-EN" << code("AR/EN") << false << false << false << QStringList{"AR/EN"};
        // Order matters in a pair: "AR-EN" above is kept whole, while "EN-AR" yields just the
        // trailing AR.
        QTest::newRow("EN first is no pair")
            << "The Movie EN-AR" << code("AR") << false << false << false << QStringList{"AR"};
        QTest::newRow("EN never trails") << "The Movie EN" << none() << false << false << false << noChips;
        QTest::newRow("quality before code")
            << "The Movie FR 1080p" << code("FR") << false << false << false << QStringList{"FR"};
        // Guards against taking any two capitals at the end of a title for a language.
        QTest::newRow("roman numeral") << "Rocky II" << none() << false << false << false << noChips;
        QTest::newRow("turkish dub") << "Film TB" << code("TB") << false << false << false << QStringList{"TB"};
        // VOSTFR sets both `vost` and `hasSubs`, yet shows the single chip SUB. The FR inside the
        // word is not reported as the language.
        QTest::newRow("vostfr") << "Film VOSTFR" << none() << true << false << true << QStringList{"SUB"};
        QTest::newRow("vosta lower case") << "film vosta" << none() << true << false << true << QStringList{"SUB"};
        // These marks announce subtitles without the original-version meaning, so `hasSubs` is set
        // and `vost` stays false.
        QTest::newRow("_SUB") << "Film_SUB" << none() << true << false << false << QStringList{"SUB"};
        QTest::newRow("!msub") << "Film !msub" << none() << true << false << false << QStringList{"SUB"};
        QTest::newRow("sub is no word mark") << "Film Subway" << none() << false << false << false << noChips;
        // Fixes the order of the chips as language, SUB, MULTI, whatever their order in the title;
        // the list comparison is order-sensitive.
        QTest::newRow("everything") << "DE - Film MULTI VOSTFR" << code("DE") << true << true << true
                                    << QStringList{"DE", "SUB", "MULTI"};
        // The code need not be the last word: the dash, the resolution and the stray dot after it
        // are passed over.
        QTest::newRow("code after junk") << "Le Film ES - 720p ." << code("ES") << false << false << false
                                         << QStringList{"ES"};
        // Non-breaking and other Unicode blanks count as white space.
        QTest::newRow("nbsp prefix") << "FR\u00a0-\u00a0Le Film" << code("FR") << false << false << false
                                     << QStringList{"FR"};
        QTest::newRow("nbsp trailing") << "Le Film\u00a0AR" << code("AR") << false << false << false
                                       << QStringList{"AR"};
        QTest::newRow("ideographic space pair")
            << "Film\u3000AR-FR" << code("AR/FR") << false << false << false << QStringList{"AR/FR"};

        // Real provider names (tests/data/xtream, tests/data/m3u).
        QTest::newRow("xtream AR prefix")
            << "AR - Al Jazeera Documentary" << code("AR") << false << false << false << QStringList{"AR"};
        QTest::newRow("xtream ES trailing")
            << "24 Horas ES" << code("ES") << false << false << false << QStringList{"ES"};
        QTest::newRow("xtream NL trailing") << "13th NL" << code("NL") << false << false << false << QStringList{"NL"};
        QTest::newRow("xtream HU trailing")
            << "1 Music HU" << code("HU") << false << false << false << QStringList{"HU"};
        QTest::newRow("xtream TH after HD")
            << "24 (HD) TH" << code("TH") << false << false << false << QStringList{"TH"};
        // IN and UK stand where ES or NL would count as a language, but are expected to give none.
        QTest::newRow("xtream IN is no code") << "&tv india IN" << none() << false << false << false << noChips;
        QTest::newRow("xtream UK is no code") << "3E UK" << none() << false << false << false << noChips;
        // A prefix is marked by a dash; with a colon the same FR is not read as a language.
        QTest::newRow("xtream colon is no prefix")
            << "FR: SFR Sport 4 4K" << none() << false << false << false << noChips;
        QTest::newRow("xtream hyphenated words")
            << "24/7 HE-MAN & THE MASTERS OF THE UNIVERSE!" << none() << false << false << false << noChips;
        QTest::newRow("xtream channel HD") << "3PM | Bein Sports 1 HD" << none() << false << false << false << noChips;
        QTest::newRow("xtream 4K in brackets")
            << "Transformers: The Last Knight (4K)" << none() << false << false << false << noChips;
        QTest::newRow("m3u cyrillic") << "Джон Уик 3 [США/2019]" << none() << false << false << false << noChips;
        QTest::newRow("m3u arabic") << "الأردنية الرّياضية" << none() << false << false << false << noChips;
    }

    void versionTags()
    {
        QFETCH(QString, title);
        QFETCH(Opt, language);
        QFETCH(bool, hasSubs);
        QFETCH(bool, multi);
        QFETCH(bool, vost);
        QFETCH(QStringList, chips);
        const StreamVersionTags tags = xtream::parseVersionTags(title);
        QCOMPARE(tags.language, language);
        QCOMPARE(tags.hasSubs, hasSubs);
        QCOMPARE(tags.multi, multi);
        QCOMPARE(tags.vost, vost);
        QCOMPARE(tags.chips(), chips);
    }

    void qualityTag_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<Opt>("quality");
        // Where several marks occur the better quality is expected, not the first one: "HD 4K"
        // further down gives 4K as well.
        QTest::newRow("FHD wins over 1080p") << "Film 1080p FHD" << code("FHD");
        QTest::newRow("lower case") << "film hd" << code("HD");
        QTest::newRow("HDR is not HD") << "Film HDR" << none();
        QTest::newRow("nothing") << "Film" << none();
        // UHD is reported under the name 4K, so the two spellings share one tag.
        QTest::newRow("UHD") << "DE: Bundesliga 1 UHD (BackUp)" << code("4K");
        QTest::newRow("4K") << "FR: SFR Sport 4 4K" << code("4K");
        QTest::newRow("4K in brackets") << "Death Wish (4K)" << code("4K");
        QTest::newRow("4K before HD") << "Film HD 4K" << code("4K");
        // Superscript letters are a mark of their own: superscript HDR gives 4K, while plain "HDR"
        // above gives nothing.
        QTest::newRow("superscript HDR") << "Film \u1D34\u1D30\u1D3F" << code("4K");
        QTest::newRow("superscript HD") << "Film \u1D34\u1D30" << code("HD");
        QTest::newRow("channel HD") << "3PM | Bein Sports 1 HD" << code("HD");
        QTest::newRow("channel FHD") << "3PM | Le Sports FHD 1" << code("FHD");
        QTest::newRow("HD in brackets") << "24 (HD) TH" << code("HD");
        QTest::newRow("SD") << "Canal SD" << code("SD");
        // A bare resolution yields no quality, even 1080p; a word such as HD or FHD is required.
        QTest::newRow("resolution is no tag") << "6ter (1080p)" << none();
        QTest::newRow("year and resolution") << "Gringo 2018 1080p" << none();
    }

    void qualityTag()
    {
        QFETCH(QString, title);
        QFETCH(Opt, quality);
        QCOMPARE(xtream::parseQualityTag(title), quality);
    }

    void languageFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("EN prefix") << "EN - Movie" << true;
        QTest::newRow("FR prefix") << "FR - Film" << false;
        QTest::newRow("VF") << "Film VF" << false;
        QTest::newRow("vostfr lower case") << "Film vostfr" << false;
        QTest::newRow("truefrench") << "Film TRUEFRENCH 1080p" << false;
        // The plain word French does not hide a title, unlike TRUEFRENCH, which counts as a dub
        // mark.
        QTest::newRow("the word French") << "Film French" << true;
        QTest::newRow("VF inside a word") << "VFX Masters" << true;
        QTest::newRow("nbsp prefix") << "DE\u00a0-\u00a0Film" << false;
        QTest::newRow("xtream AR prefix") << "AR - Al Jazeera Mubasher" << false;
        QTest::newRow("m3u arabic") << "الأردن" << false;
        // A single Arabic letter anywhere is enough to hide a name, whereas the Cyrillic name
        // below is kept.
        QTest::newRow("one arabic letter") << "Jordan \u0627" << false;
        QTest::newRow("m3u french words") << "Africanews French (720p)" << true;
        QTest::newRow("xtream colon") << "FR: SFR Sport 4 4K" << true;
        QTest::newRow("xtream channel") << "3PM | Bein Sports 1 HD" << true;
        QTest::newRow("m3u cyrillic") << "Джон Уик 3 [США/2019]" << true;
    }

    void languageFilter()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        // Set anew for each row, because a failed QCOMPARE leaves the function before the reset
        // below.
        ContentLangFilter::setMode(QStringLiteral("en"));
        QCOMPARE(ContentLangFilter::keep(name), kept);
        ContentLangFilter::setMode(QString());
        QVERIFY(ContentLangFilter::keep(name)); // the filter off hides nothing
    }

    void modeFollowsThePreference()
    {
        TestHome home;
        // Starts from "en" so that the empty mode after `load()` proves that an absent preference
        // switches the filter off, not merely that it was off already.
        ContentLangFilter::setMode(QStringLiteral("en"));
        ContentLangFilter::load(); // absent
        QCOMPARE(ContentLangFilter::mode(), QString());
        QVERIFY(Preferences::setString(pref::kLangFilter, QStringLiteral("en")));
        ContentLangFilter::load();
        QCOMPARE(ContentLangFilter::mode(), QStringLiteral("en"));
        QVERIFY(!ContentLangFilter::keep(QStringLiteral("FR - Film")));
        // Overwrites the text under the same key with a bool; loading must then drop the "en"
        // still in force.
        QVERIFY(Preferences::setBool(pref::kLangFilter, true)); // not text: off
        ContentLangFilter::load();
        QCOMPARE(ContentLangFilter::mode(), QString());
        ContentLangFilter::setMode(QStringLiteral("fr")); // only "en" filters
        QCOMPARE(ContentLangFilter::mode(), QString());
        QVERIFY(ContentLangFilter::keep(QStringLiteral("FR - Film")));
    }

    // The filter runs on the database thread while the settings screen flips it.
    // The database thread filters lists too: the mode set on the UI thread holds there at once.
    void theModeHoldsOnOtherThreads()
    {
        // Runs one `keep()` on a fresh thread and brings back its answer. `wait()` must come
        // before `kept` is read and before the captured locals go out of scope; the unique_ptr
        // then deletes the finished thread, which `QThread::create` leaves to its caller.
        const auto elsewhere = [](const QString& name) {
            bool kept = false;
            std::unique_ptr<QThread> worker(QThread::create([&] { kept = ContentLangFilter::keep(name); }));
            worker->start();
            worker->wait();
            return kept;
        };
        ContentLangFilter::setMode(QStringLiteral("en"));
        QVERIFY(!elsewhere(QStringLiteral("FR - Film")));
        // Also proves that the worker really ran: `kept` starts as false, so the check above alone
        // would pass without it.
        QVERIFY(elsewhere(QStringLiteral("EN - Film")));
        ContentLangFilter::setMode(QString());
        QVERIFY(elsewhere(QStringLiteral("FR - Film")));
    }
};

// Runs on a QCoreApplication, so the tests need no display. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVersionTags)
#include "tst_version_tags.moc"
