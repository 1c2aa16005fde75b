/*
 * Checks that patterns written for ECMAScript keep their meaning when they run on Qt's PCRE-based
 * QRegularExpression. Each table row gives a pattern, a subject and the text of the first match;
 * matches() compiles the pattern through ecma_regex and compares. The rows centre on blanks,
 * character classes and escapes, where the two dialects differ. A separate test covers the case
 * option.
 */
#include "readers/ecma_regex.h"

#include <QtTest>

class TestEcmaRegex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("matched"); // the first match; a null string for none

        // ECMAScript counts the no-break space, the Unicode space separators and the byte order
        // mark as blanks, while PCRE's plain \s covers only the ASCII ones.
        QTest::newRow("\\s nbsp") << "a\\sb"
                                  << "a\u00a0b"
                                  << "a\u00a0b";
        QTest::newRow("\\s ideographic") << "\\s+"
                                         << "x\u3000\u2009y"
                                         << "\u3000\u2009";
        QTest::newRow("\\s bom") << "a\\sb"
                                 << "a\ufeffb"
                                 << "a\ufeffb";
        // PCRE's wider blank sets, \h and \v, include U+180E and U+0085, but ECMAScript's \s has
        // neither. These two rows guard against using them as a shortcut.
        QTest::newRow("\\s not NEL") << "\\s"
                                     << "\u0085" << QString();
        QTest::newRow("\\s not mongolian separator") << "\\s"
                                                     << "\u180e" << QString();
        QTest::newRow("\\s ascii") << "\\s+"
                                   << "a \t\r\nb"
                                   << " \t\r\n";
        QTest::newRow("\\S skips nbsp") << "\\S+"
                                        << "\u00a0ab\u00a0"
                                        << "ab";
        QTest::newRow("\\s in class") << "[x\\s]+"
                                      << "x\u00a0x!"
                                      << "x\u00a0x";
        QTest::newRow("\\s in negated class") << "[^\\s]+"
                                              << "\u00a0ab"
                                              << "ab";
        QTest::newRow("\\S in class") << "[\\S]+"
                                      << "\u00a0ab"
                                      << "ab";
        QTest::newRow("\\S with items") << "[.\\S]+"
                                        << "\u00a0a.b "
                                        << "a.b";
        // The class accepts what is neither x nor a non-blank, which leaves only blanks: from
        // "ab", no-break space, space, "x" it takes the two in the middle.
        QTest::newRow("negated \\S with items") << "[^x\\S]+"
                                                << "ab\u00a0 x"
                                                << "\u00a0 ";
        QTest::newRow("\\S and \\s") << "^[\\s\\S]+$"
                                     << "a\u00a0b"
                                     << "a\u00a0b";
        // The C++ literal stands for the three characters \\s: an escaped backslash, then a plain
        // s. A translation that replaced \s without tracking escapes would break this row and the
        // next.
        QTest::newRow("escaped backslash then s") << "\\\\s"
                                                  << "\\s"
                                                  << "\\s";
        QTest::newRow("escaped backslash no blank") << "\\\\s"
                                                    << "\u00a0" << QString();
        QTest::newRow("escaped bracket is no class") << "\\[\\s\\]"
                                                     << "[\u00a0]"
                                                     << "[\u00a0]";
        // An opening bracket inside a class is a plain member, so the first closing bracket ends
        // the class.
        QTest::newRow("bracket inside class") << "[[\\s]+"
                                              << "[\u00a0["
                                              << "[\u00a0[";
        QTest::newRow("posix look-alike is literal") << "[[:a]+"
                                                     << "a:["
                                                     << "a:[";
        // In ECMAScript [] matches nothing and [^] matches any character, line breaks included.
        // PCRE would read the closing bracket as the first member and leave the class open.
        QTest::newRow("empty class") << "a[]"
                                     << "a]" << QString();
        QTest::newRow("negated empty class") << "a[^]"
                                             << "a\n"
                                             << "a\n";
        QTest::newRow("\\u escape") << "caf\\u00e9"
                                    << "café"
                                    << "café";
        QTest::newRow("\\u without digits") << "\\u"
                                            << "u"
                                            << "u";
        // \w, \d and \b keep their ASCII meaning.
        QTest::newRow("\\w ascii") << "\\w+"
                                   << "été"
                                   << "t";
        // Since é is not an ASCII word character, there is a word boundary on both sides of the t.
        QTest::newRow("\\b ascii") << "\\bt\\b"
                                   << "été"
                                   << "t";
        QTest::newRow("\\d ascii") << "\\d"
                                   << "\u0663" << QString();
    }

    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, subject);
        QFETCH(QString, matched);
        const QRegularExpression re = ecma_regex::compile(pattern);
        // An invalid expression matches nothing, so without this check the rows that expect no
        // match would pass for a broken translation. The message shows the translated pattern, the
        // one PCRE refused.
        QVERIFY2(re.isValid(), qPrintable(ecma_regex::translate(pattern) + QStringLiteral(": ") + re.errorString()));
        const auto m = re.match(subject);
        // Null stands for no match at all, which an empty string could not express, as a pattern
        // may match empty text.
        QCOMPARE(m.hasMatch(), !matched.isNull());
        if (!matched.isNull())
            QCOMPARE(m.captured(0), matched);
    }

    void caseRule()
    {
        QVERIFY(ecma_regex::compile(QStringLiteral("^fr\\s-"), true).match(QStringLiteral("FR\u00a0- x")).hasMatch());
        // The subject has an ordinary space here, so letter case is the only thing that can stop
        // the match.
        QVERIFY(!ecma_regex::compile(QStringLiteral("^fr\\s-")).match(QStringLiteral("FR - x")).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestEcmaRegex)
#include "tst_ecma_regex.moc"
