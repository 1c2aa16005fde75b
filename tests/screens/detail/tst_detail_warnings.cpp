/*
 * Checks how a content rating becomes what the detail page shows: the certification's colour, the
 * topic chips, the one-line summary and the grouped advisory sheet. Ratings are put together by
 * flagged() and rating() and handed straight to the functions, so no service, database or window
 * is involved. Most cases are data rows whose expected values sit beside the input. Results come
 * back as variant maps, which the tests read by key.
 */
#include "models/content_warning_display.h"
#include "screens/detail/detail_warnings.h"

#include <QtTest>

namespace {

// Has no votes against, so a warning counts as flagged unless a test raises noVotes itself.
ContentWarning flagged(const QString& category, const QString& description = {}, int yes = 5)
{
    ContentWarning w;
    w.category = category;
    w.description = description;
    w.yesVotes = yes;
    w.noVotes = 0;
    return w;
}

// The default of 30 answered topics lies above the 20 from which an unflagged title is called
// Family Safe, so tests that care about thin data pass their own number.
ContentRating rating(QList<ContentWarning> warnings, int answered = 30, qint64 itemId = 7)
{
    ContentRating r;
    r.itemId = itemId;
    r.answeredTopics = answered;
    r.warnings = std::move(warnings);
    return r;
}

// Picks the labels out of the chips in their order. A line without chips gives an empty list.
QStringList chipLabels(const QVariantMap& line)
{
    QStringList out;
    for (const QVariant& c : line.value(QStringLiteral("chips")).toList())
        out << c.toMap().value(QStringLiteral("label")).toString();
    return out;
}

} // namespace

// Lets QtTest store the list in a data column and fetch it again. The macro belongs at global
// scope, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ContentWarning>)

class TestDetailWarnings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void certColours_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("colour");
        const QString red = "#ff3b30", orange = "#ff9500", yellow = "#ffcc00", green = "#34c759", grey = "#8e8e93";
        QTest::newRow("R") << "R" << red;
        QTest::newRow("lower-case r is upper-cased") << "r" << red;
        QTest::newRow("TV-MA") << "TV-MA" << red;
        QTest::newRow("NC17 without dash") << "NC17" << red;
        QTest::newRow("anything with an X") << "XYZ" << red;
        // Contains "PG" as well, so the check for PG-13 has to come before the one for PG, or this
        // would turn yellow.
        QTest::newRow("PG-13 before PG") << "PG-13" << orange;
        QTest::newRow("TV-14") << "TV-14" << orange;
        QTest::newRow("FSK 16") << "16" << orange;
        QTest::newRow("TV-PG: the word PG") << "TV-PG" << yellow;
        QTest::newRow("PG") << "PG" << yellow;
        QTest::newRow("TV-Y7") << "TV-Y7" << green;
        QTest::newRow("U") << "U" << green;
        // A lone R is red, but the letter within a longer word is not: RATED and NR both stay
        // grey.
        QTest::newRow("R inside a word is no R") << "RATED" << grey;
        QTest::newRow("NR") << "NR" << grey;
        QTest::newRow("empty") << "" << grey;
    }
    void certColours()
    {
        QFETCH(QString, cert);
        // QColor::name() gives lower-case #rrggbb, so the colours in the table are written that
        // way.
        QTEST(detail_warnings::certColor(cert).name(), "colour");
    }

    // Topics merge related tests into one chip and keep the table's order.
    void topicChips_data()
    {
        QTest::addColumn<QList<ContentWarning>>("warnings");
        QTest::addColumn<QStringList>("topics");
        // The second warning has the category "Other", so the word "gore" in its description is
        // what places it under Violence.
        QTest::newRow("violence and gore are one chip")
            << QList<ContentWarning>{flagged("Violence"), flagged("Other", "Lots of gore")} << QStringList{"Violence"};
        QTest::newRow("drugs and alcohol are one chip")
            << QList<ContentWarning>{flagged("Addiction"), flagged("Other", "heavy drinking")}
            << QStringList{"Substance Use"};
        QTest::newRow("table order, not the service's")
            << QList<ContentWarning>{flagged("Photosensitive"), flagged("Animal"), flagged("LGBTQ+")}
            << QStringList{"LGBTQ+", "Animal Harm", "Flashing Lights"};
        // The lambda is called on the spot to change one field: 5 votes for and 9 against leave no
        // topic.
        QTest::newRow("votes against outweigh") << QList<ContentWarning>{[] {
            ContentWarning w = flagged("Violence");
            w.noVotes = 9;
            return w;
        }()} << QStringList{};
    }
    void topicChips()
    {
        QFETCH(QList<ContentWarning>, warnings);
        QTEST(detail_warnings::topics(rating(warnings)), "topics");
    }

    void advisoryColours()
    {
        // fromRgba() reads the value as alpha, red, green, blue, so the leading FF makes each
        // colour opaque.
        QCOMPARE(detail_warnings::advisoryColor("LGBTQ+"), QColor::fromRgba(0xFFBF5AF2));
        QCOMPARE(detail_warnings::advisoryColor("Strong Language"), QColor::fromRgba(0xFFFF9F0A));
        QCOMPARE(detail_warnings::advisoryColor("Flashing Lights"), QColor::fromRgba(0xFF5E5CE6));
        QCOMPARE(detail_warnings::advisoryColor("Family Safe"), QColor::fromRgba(0xFF98989D));
    }

    void tagLine_data()
    {
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("hasRating");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QList<ContentWarning>>("warnings");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("kind");
        // For the kind "text" this holds the whole message, and for "line" the badge's label.
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("badgeColour");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("chevron");
        QTest::addColumn<bool>("activatable");
        const QList<ContentWarning> none;
        QTest::newRow("switched off: nothing at all") << false << false << 0 << none << ""
                                                      << "none"
                                                      << ""
                                                      << "" << QStringList{} << false << false;
        QTest::newRow("no rating, no certification") << true << false << 0 << none << ""
                                                     << "text"
                                                     << "Content rating unavailable"
                                                     << "" << QStringList{} << false << false;
        QTest::newRow("no rating, PG-13: an orange badge")
            << true << false << 0 << none << " PG-13 "
            << "line"
            << "PG-13"
            << "#ff9500" << QStringList{"No safety data"} << false << false;
        // This row and the next sit on either side of the limit: with nothing flagged, 19 answers
        // are too few to say more than "Limited data", and 20 are enough for "Family Safe".
        QTest::newRow("19 answered topics, nothing flagged")
            << true << true << 19 << none << ""
            << "line"
            << "Not rated"
            << "#8e8e93" << QStringList{"Limited data"} << false << true;
        QTest::newRow("20 answered topics, nothing flagged")
            << true << true << 20 << none << ""
            << "line"
            << "All Ages"
            << "#34c759" << QStringList{"Family Safe"} << false << true;
        QTest::newRow("flagged topics: the certification wins the badge")
            << true << true << 30 << QList<ContentWarning>{flagged("Violence"), flagged("Sex")} << "R"
            << "line"
            << "R"
            << "#ff3b30" << QStringList{"Violence", "Sexual Content"} << true << true;
        // Without a certification the badge falls back on the age label worked out from the
        // warnings. The same topic beside an R would show R in red, as in the row above.
        QTest::newRow("flagged without certification: the age label")
            << true << true << 30 << QList<ContentWarning>{flagged("Violence")} << ""
            << "line"
            << "13+"
            << "#ffcc00" << QStringList{"Violence"} << true << true;
        // A rating that exists but holds no answers shows the same chip as no rating, yet can
        // still be activated, which a missing rating cannot.
        QTest::newRow("a rating without data") << true << true << 0 << none << ""
                                               << "line"
                                               << "Not rated"
                                               << "#8e8e93" << QStringList{"No safety data"} << false << true;
    }
    void tagLine()
    {
        QFETCH(bool, show);
        QFETCH(bool, hasRating);
        QFETCH(int, answered);
        QFETCH(QList<ContentWarning>, warnings);
        QFETCH(QString, cert);
        QFETCH(QString, kind);
        QFETCH(QString, badge);
        QFETCH(QString, badgeColour);
        QFETCH(QStringList, chips);
        QFETCH(bool, chevron);
        QFETCH(bool, activatable);
        std::optional<ContentRating> r;
        // With no answers the item id is 0 as well, so the row stands for a rating that refers to
        // no item.
        if (hasRating)
            r = rating(warnings, answered, answered > 0 ? 7 : 0);
        const QVariantMap line = detail_warnings::tagLine(show, r, cert);
        QCOMPARE(line.value("kind").toString(), kind);
        // A hidden line has no further fields to compare, and a text line has just its text, so
        // the other columns of those rows are not checked.
        if (kind == "none")
            return;
        QCOMPARE(line.value("text").toString(), badge);
        if (kind == "text")
            return;
        QCOMPARE(line.value("color").toString(), badgeColour);
        QCOMPARE(chipLabels(line), chips);
        QCOMPARE(line.value("chevron").toBool(), chevron);
        QCOMPARE(line.value("activatable").toBool(), activatable);
    }

    // Nine display categories: the first eight in order of appearance, votes summed per group.
    void advisoryGroups()
    {
        // Ten warnings make nine groups, because Violence and Bodily Harm merge and their votes
        // add up to 3 + 4 = 7. The ninth, Photosensitive, falls past the limit of eight. The first
        // "Sex" entry mentions a drink, and its description outranks its category, so it lands in
        // Substance Use; the second has no description and becomes Sexual Content. The two "Other"
        // entries are placed by their descriptions too.
        const QList<ContentWarning> list{
            flagged("Violence", "", 3),
            flagged("Bodily Harm", "", 4),
            flagged("Sex", "a drink scene", 2),
            flagged("Sex"),
            flagged("LGBTQ+"),
            flagged("Abuse"),
            flagged("Other", "profanity"),
            flagged("Other", "nude"),
            flagged("Animal"),
            flagged("Photosensitive"),
        };
        const QVariantMap sheet = detail_warnings::advisory(rating(list));
        // The sheet has to show the same age label that the rating works out itself.
        QCOMPARE(sheet.value("age").toString(), rating(list).ageRating());
        const QVariantList groups = sheet.value("groups").toList();
        QCOMPARE(groups.size(), 8);
        QStringList labels;
        for (const QVariant& g : groups)
            labels << g.toMap().value("label").toString();
        QCOMPARE(labels, (QStringList{"Violence", "Substance Use", "Sexual Content", "Romantic Content",
                                      "Mature Themes", "Strong Language", "Nudity", "Animal"}));
        QCOMPARE(groups.first().toMap().value("reports").toString(), QStringLiteral("7 reports"));
        // The emoji lies beyond 16 bits, so it takes two QChars: D83E and DE78 together form
        // U+1FA78.
        QCOMPARE(groups.first().toMap().value("emoji").toString(), QString(QChar(0xD83E)) + QChar(0xDE78));
        // The last group shown is Animal, which gets the general information sign.
        QCOMPARE(groups.last().toMap().value("emoji").toString(), QStringLiteral("\u2139"));
    }
};

QTEST_MAIN(TestDetailWarnings)
#include "tst_detail_warnings.moc"
