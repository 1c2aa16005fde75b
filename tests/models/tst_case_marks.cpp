/*
 * Checks that marks are found in a text just as if the whole text had been cased first and then
 * searched. The expected answer is worked out with toUpper and toLower and compared with
 * VodStream::nameMarks and case_marks::held, and a sweep over Unicode backs the list of characters
 * that case to ASCII.
 */
#include "models/case_marks.h"
#include "models/catalogue_records.h"

#include <QtTest>

using case_marks::Case;

class TestCaseMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every answer is what casing the whole text and searching it gives.
    void sameAsCasingTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii mark") << QStringLiteral("The Hills 2 (2020) multi");
        QTest::newRow("ascii, none") << QStringLiteral("Dual Survival");
        QTest::newRow("arabic with a mark") << QStringLiteral("رحلة الأمل 12 (1999) VOSTFR");
        QTest::newRow("arabic, none") << QStringLiteral("رحلة الأمل 12 (1999)");
        QTest::newRow("accented latin") << QStringLiteral("Léon MULTi");
        QTest::newRow("sharp s grows to SS") << QStringLiteral("Straßub"); // STRASSUB holds SUB
        QTest::newRow("long s casts to S") << QStringLiteral("ſub titles");
        QTest::newRow("dotless i casts to I") << QStringLiteral("multı");
        QTest::newRow("ligature casts to ST") << QStringLiteral("Film voﬆfr"); // VOSTFR
        // The letter in between breaks MULTI, so a search that skipped non-ASCII characters would
        // wrongly find the mark.
        QTest::newRow("cyrillic between") << QStringLiteral("MUЛTI");
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600 SUB \U0001F600");
        QTest::newRow("split by arabic") << QStringLiteral("VOSعT");
        QTest::newRow("empty") << QString();
        QTest::newRow("long") << QString(QStringLiteral("é").repeated(600) + QStringLiteral("dual"));
    }
    void sameAsCasingTheText()
    {
        QFETCH(QString, text);
        const QString upper = text.toUpper();
        const bool multi = upper.contains(u"MULTI") || upper.contains(u"DUAL") || upper.contains(u"TRUEFRENCH");
        const bool subs = upper.contains(u"VOST") || upper.contains(u"SUB") || upper.contains(u"MSUB");
        QCOMPARE(VodStream::nameMarks(text).multiAudio, multi);
        QCOMPARE(VodStream::nameMarks(text).subtitles, subs);
        // The two casings can differ: "Straßub" holds SUB as STRASSUB in upper case, but its lower
        // case "straßub" has no "sub".
        const QString lower = text.toLower();
        QCOMPARE(case_marks::held(text, {u"sub", u"s\u00e9rie"}, Case::Lower) != 0,
                 lower.contains(u"sub") || lower.contains(u"s\u00e9rie"));
        QCOMPARE(case_marks::held(text, {u"kelvin"}, Case::Lower) != 0, lower.contains(u"kelvin"));
    }

    void kelvinSignLowersToAscii()
    {
        // U+212A is not ASCII, yet its lower case is the plain letter k.
        QVERIFY(case_marks::held(QStringLiteral("\u212Aelvin"), {u"kelvin"}, Case::Lower) != 0);
    }

    // The quick path rests on this: outside the listed ranges, no character cast either way holds
    // an ASCII character.
    void onlyListedCharactersCastToAscii()
    {
        int checked = 0;
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            // Surrogates are not characters by themselves. castsToAscii takes one UTF-16 unit, so
            // above U+FFFF nothing can be listed and each code point is checked.
            if ((c >= 0xD800 && c <= 0xDFFF) || (c <= 0xFFFF && case_marks::castsToAscii(char16_t(c))))
                continue;
            const QString s = QString::fromUcs4(&c, 1);
            for (const QString& cast : {s.toUpper(), s.toLower()})
                for (QChar ch : cast)
                    if (ch.unicode() < 0x80)
                        QFAIL(
                            qPrintable(QStringLiteral("U+%1 casts to ASCII").arg(quint32(c), 4, 16, QLatin1Char('0'))));
            ++checked;
        }
        // The 1,048,576 code points above U+FFFF are never skipped, so this bound shows that the
        // sweep ran through.
        QVERIFY(checked > 1000000);
    }
};

QTEST_GUILESS_MAIN(TestCaseMarks)
#include "tst_case_marks.moc"
