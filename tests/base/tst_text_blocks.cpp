/*
 * Checks that TextBlocks::fromUtf8() gives the same strings as QString::fromUtf8(), although its
 * texts share memory blocks. After comparing the conversion of well-formed and malformed input,
 * the tests turn to ownership: changing a text beside its neighbours, keeping texts after their
 * TextBlocks is gone, and releasing them on other threads while new ones are made.
 */
#include "base/text_blocks.h"

#include <QtConcurrent>
#include <QtTest>

#include <memory>
#include <vector>

class TestTextBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameTextAsQString_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        // Null and empty are separate rows because two such QStrings compare equal; the isNull()
        // check in the test is what tells them apart.
        QTest::newRow("null") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ascii") << QByteArray("http://provider.example:8080/live/u/p/1.ts");
        // The literal is split because a hex escape takes in every hex digit that follows: without
        // the break, the "a" of "ais" would join \xA7.
        QTest::newRow("latin letters") << QByteArray("Cin\xC3\xA9ma fran\xC3\xA7"
                                                     "ais");
        QTest::newRow("arabic") << QByteArray("\xD8\xA3\xD9\x81\xD9\x84\xD8\xA7\xD9\x85");
        QTest::newRow("outside the BMP") << QByteArray("Film \xF0\x9F\x8E\xAC 4K");
        QTest::newRow("leading byte-order mark") << QByteArray("\xEF\xBB\xBFTitle");
        QTest::newRow("byte-order mark inside") << QByteArray("Ti\xEF\xBB\xBFtle");
        // The length is given because the constructor without it would stop at the nul and keep
        // only "a".
        QTest::newRow("nul inside") << QByteArray("a\0b", 3);
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80"
                                                              "cd");
        QTest::newRow("cut sequence at the end") << QByteArray("abc\xE2\x82");
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                      "b");
        QTest::newRow("encoded surrogate") << QByteArray("x\xED\xA0\x80y");
        QTest::newRow("longer than a block's share") << QByteArray(5000, 'x');
        QTest::newRow("long non-ASCII") << QByteArray("\xC3\xA9").repeated(3000);
    }

    void sameTextAsQString()
    {
        QFETCH(QByteArray, utf8);
        TextBlocks texts;
        const QString made = texts.fromUtf8(utf8);
        const QString expected = QString::fromUtf8(utf8);
        QCOMPARE(made, expected);
        QCOMPARE(made.isNull(), expected.isNull());
        // QString hands its buffer out as a terminated array.
        QCOMPARE(made.utf16()[made.size()], u'\0');
    }

    // Texts share their block: changing one must copy it out, never write over its neighbour.
    void aChangedTextLeavesItsNeighboursAlone()
    {
        TextBlocks texts;
        QString first = texts.fromUtf8("first");
        const QString second = texts.fromUtf8("second");
        first.append(QStringLiteral(" and more"));
        first[0] = QLatin1Char('F');
        QCOMPARE(first, QStringLiteral("First and more"));
        QCOMPARE(second, QStringLiteral("second"));

        QString third = texts.fromUtf8("third");
        // Shortening and squeezing may move the text to another buffer; whether or not it does,
        // the next text made must leave it alone.
        third.resize(2);
        third.squeeze();
        const QString fourth = texts.fromUtf8("fourth");
        QCOMPARE(third, QStringLiteral("th"));
        QCOMPARE(fourth, QStringLiteral("fourth"));
    }

    // Blocks outlive their maker while any text uses them, and go with the last (the sanitizers
    // report a block freed early or never).
    void blocksLiveAsLongAsTheirTexts()
    {
        std::vector<QString> kept;
        {
            TextBlocks texts;
            for (int i = 0; i < 40000; ++i) {
                const QString t = texts.fromUtf8(QByteArray("item ") + QByteArray::number(i));
                // Keeping one text in three leaves gaps between the survivors: indexes 0, 3, 6 up
                // to 39999 make 13334 texts, so kept[i] holds item i * 3.
                if (i % 3 == 0)
                    kept.push_back(t);
            }
        }
        for (size_t i = 0; i < kept.size(); ++i)
            QCOMPARE(kept[i], QStringLiteral("item %1").arg(i * 3));
        // The last text of a block, changed once it is the block's only user.
        std::vector<QString> lastOnes(kept.end() - 5, kept.end());
        // The copies in lastOnes share their data with kept, so kept has to be emptied before
        // append() can meet a text with no other owner.
        kept.clear();
        for (QString& t : lastOnes)
            t.append(QStringLiteral(" kept"));
        QCOMPARE(lastOnes.back(), QStringLiteral("item 39999 kept"));
    }

    // Texts are let go on other threads while the maker goes on making.
    void textsReleasedOnOtherThreads()
    {
        TextBlocks texts;
        QList<QFuture<int>> jobs;
        for (int round = 0; round < 20; ++round) {
            auto batch = std::make_shared<std::vector<QString>>();
            for (int i = 0; i < 2000; ++i)
                batch->push_back(texts.fromUtf8(QByteArray("text ") + QByteArray::number(round * 2000 + i)));
            // The job's copy of the pointer keeps the batch alive after the loop drops its own,
            // and clear() inside the job makes the strings go on that thread.
            jobs << QtConcurrent::run([batch, round] {
                int wrong = 0;
                for (size_t i = 0; i < batch->size(); ++i)
                    wrong += (*batch)[i] != QStringLiteral("text %1").arg(round * 2000 + int(i));
                batch->clear();
                return wrong;
            });
        }
        for (QFuture<int>& job : jobs)
            QCOMPARE(job.result(), 0);
        QCOMPARE(texts.fromUtf8("after"), QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(TestTextBlocks)
#include "tst_text_blocks.moc"
