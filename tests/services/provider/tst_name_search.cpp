/*
 * Holds the folded name filter and its key cache to the results of keyFor() and queryFor(), which
 * work on one text at a time. Those two take the prefix-stripping cleaner as an argument, while
 * the cache gets its cleaner from catalog_text::setCleanerSource(), so the cache tests set that
 * first. They then run prepare() or upTo() over numbered names and compare each key with keyFor(),
 * or expect an exception. The cleaner source is shared by the whole process and is cleared after
 * each row.
 */
#include "services/provider/catalog_text.h"
#include "services/provider/name_search.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>

namespace {

// Numbers run from "from" to from + n - 1, so namesOf(7, 30000) continues namesOf(30000) with no
// gap or duplicate. With n = 0 the list is empty.
QList<QString> namesOf(int n, int from = 0)
{
    QList<QString> out;
    for (int i = from; i < from + n; ++i)
        out.append(QStringLiteral("UK: Sport-%1 HD").arg(i));
    return out;
}

QString nameOf(const QString& s) { return s; }

// Without a colon indexOf() gives -1 and mid(0) keeps the whole text, so a typed "cinema" passes
// through unchanged while "UK: Cinéma 1" becomes "Cinéma 1".
QString stripPrefix(const QString& name) { return name.mid(name.indexOf(QLatin1Char(':')) + 1).trimmed(); }

} // namespace

class TestNameSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The failing cleaner below holds references to locals of its test, so a source left in place
    // would reach into a finished function.
    void cleanup() { catalog_text::setCleanerSource({}); }

    // One fold for every browser's filter: the catalogue's Latin folding, then the browsers' own
    // keys (lower case, "-" to blank). Other scripts are compared as they are written.
    void matchesFolded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("plain text, accented name") << "UK: Cinéma 1"
                                                   << "cinema" << true;
        QTest::newRow("accented text, plain name") << "UK: CINEMA+"
                                                   << "Ciné" << true;
        QTest::newRow("upper-case accent") << "UK: ÉTÉ TV"
                                           << "ete" << true;
        QTest::newRow("dash to blank after folding") << "UK: Ciné-Club"
                                                     << "cine club" << true;
        // One letter folds to two here and in the next row, so a key can be longer than its name
        // and positions in the two need not agree.
        QTest::newRow("ligature") << "UK: Œuvres"
                                  << "oeuvre" << true;
        QTest::newRow("sharp s") << "UK: Straße"
                                 << "strasse" << true;
        QTest::newRow("combining accent") << QStringLiteral("UK: Cine\u0301ma") << "cinema" << true;
        QTest::newRow("Vietnamese") << "UK: Phở Việt"
                                    << "pho viet" << true;
        // Without accents these are "cinema" and "cineme": folding drops the accent and must not
        // blur the vowel.
        QTest::newRow("other letters stay apart") << "UK: Cinéma"
                                                  << "cinéme" << false;
        QTest::newRow("Greek case") << "UK: ΕΛΛΑΔΑ"
                                    << "ελλαδα" << true;
        QTest::newRow("Arabic as written") << "UK: قناة الجزيرة"
                                           << "الجزيرة" << true;
        // The name has a vowel mark after its first letter and the query has none. Unlike the
        // Latin combining accent above, the mark stays in the key, so the query is not found in
        // it.
        QTest::newRow("Arabic marks kept") << "UK: مُسلسل"
                                           << "مسلسل" << false;
    }
    void matchesFolded()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(
            name_search::matches(name_search::keyFor(name, &stripPrefix), name_search::queryFor(text, &stripPrefix)),
            found);
    }

    // Lists long enough to be keyed on several threads give the keys one thread gives, in order,
    // also when the list grows in steps of either size.
    // Keys made ahead on pool threads are taken by the next call, whatever comes between.
    void keysMatchOneByOne_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("more");
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("resetBetween");
        QTest::newRow("short") << 10 << 0 << false << false;
        // An odd count cannot be shared out evenly between two or more even groups, so a key lost
        // at the end of a share would show.
        QTest::newRow("long") << 50001 << 0 << false << false;
        QTest::newRow("short then long") << 100 << 30000 << false << false;
        QTest::newRow("long then short") << 30000 << 7 << false << false;
        QTest::newRow("made ahead") << 50001 << 0 << true << false;
        QTest::newRow("made ahead, then grown") << 30000 << 20000 << true << false;
        QTest::newRow("too few to make ahead") << 100 << 0 << true << false;
        QTest::newRow("made ahead, list replaced") << 40000 << 10 << true << true;
    }
    void keysMatchOneByOne()
    {
        QFETCH(int, first);
        QFETCH(int, more);
        QFETCH(bool, ahead);
        QFETCH(bool, resetBetween);
        catalog_text::setCleanerSource([] { return catalog_text::Cleaner(&stripPrefix); });
        QList<QString> names = namesOf(first);
        name_search::KeyCache cache;
        if (ahead)
            cache.prepare(names, &nameOf);
        else
            cache.upTo(names, &nameOf);
        if (resetBetween) {
            cache.reset();
            // The new list starts at 7, so a key left from the old one shows at once: index 0 must
            // hold Sport-7, not Sport-0.
            names = namesOf(more, 7);
        } else {
            names.append(namesOf(more, first));
        }
        const std::vector<name_search::Key>& keys = cache.upTo(names, &nameOf);
        // Checked before the loop, which indexes keys by the positions in names.
        QCOMPARE(qsizetype(keys.size()), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const name_search::Key want = name_search::keyFor(names[i], &stripPrefix);
            if (keys[size_t(i)].raw != want.raw || keys[size_t(i)].clean != want.clean)
                QFAIL(qPrintable(
                    QStringLiteral("key %1: %2 / %3").arg(i).arg(keys[size_t(i)].raw, keys[size_t(i)].clean)));
        }
        // mid(4) cuts "UK: ", so the last name is searched for as a user would type it, for
        // example "Sport-50000 HD".
        QVERIFY(name_search::matches(keys.back(), name_search::queryFor(names.back().mid(4), &stripPrefix)));
    }

    // A cleaner that fails part-way leaves no blank keys behind for a later keystroke to match
    // against, and fails the keystroke as before; the next call keys the names again.
    void failedCleaningKeepsNoBlankKeys_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("on the keystroke") << false;
        QTest::newRow("made ahead") << true;
    }
    void failedCleaningKeepsNoBlankKeys()
    {
        std::atomic<int> calls{0};
        std::atomic<bool> fail{true};
        catalog_text::setCleanerSource([&] {
            return catalog_text::Cleaner([&](const QString& name) {
                // Any 40000 calls in a row contain two multiples of 20000, so keying the whole
                // list fails wherever the count stands, also after a failed prepare(). Once fail
                // is false the count no longer moves.
                if (fail && ++calls % 20000 == 0)
                    throw std::runtime_error("rules failed");
                return stripPrefix(name);
            });
        });
        QFETCH(bool, ahead);
        const QList<QString> names = namesOf(40000);
        name_search::KeyCache cache;
        if (ahead)
            cache.prepare(names, &nameOf); // fails on a pool thread, where nobody hears of it
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cache.upTo(names, &nameOf));
        // Names cleaned before the throw are not kept either, so the next call starts from the
        // first name.
        QCOMPARE(cache.size(), 0);
        fail = false;
        const std::vector<name_search::Key>& keys = cache.upTo(names, &nameOf);
        QCOMPARE(qsizetype(keys.size()), names.size());
        // "UK: Sport-20000 HD" loses its prefix, goes to lower case and has its dash turned into a
        // blank.
        QCOMPARE(keys[20000].clean, QStringLiteral("sport 20000 hd"));
    }
};

QTEST_GUILESS_MAIN(TestNameSearch)
#include "tst_name_search.moc"
