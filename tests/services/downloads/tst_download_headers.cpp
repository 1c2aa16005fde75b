// The Content-Range a download trusts to place bytes, and the answers it takes for a web page.
#include "services/downloads/download_headers.h"

#include <QtTest>

#include <limits>

// Checks the header helpers of download_headers on plain values, without a server or files. Each
// _data slot fills a table, and Qt Test runs the slot of the same name once per row. The helpers
// answer bad input in two ways that must stay apart: contentRange() gives an empty optional and
// uses -1 for a part the header leaves open, while contentLength() gives 0. The total test passes
// a parsed range on to fileTotal(), so a change in the range parser can show up there too.
class TstDownloadHeaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contentRange_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("size");
        QTest::newRow("range of a size") << QByteArray("bytes 0-99/1000") << true << 0LL << 99LL << 1000LL;
        // An asterisk for the size still leaves a usable range; -1 keeps the unknown size apart
        // from a real size of 0.
        QTest::newRow("size unknown") << QByteArray("bytes 500-999/*") << true << 500LL << 999LL << -1LL;
        QTest::newRow("unsatisfied, size only") << QByteArray("bytes */1000") << true << -1LL << -1LL << 1000LL;
        // The unit matches in either case and blanks around the parts are skipped. Both ends are
        // inclusive, so 7-7 is one byte, and 7 is the highest offset a size of 8 allows.
        QTest::newRow("case and blanks") << QByteArray("  BYTES  7-7/8 ") << true << 7LL << 7LL << 8LL;
        // In rows with read false the three numbers only fill the columns; the test returns before
        // it fetches them.
        QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << 0LL << 0LL << 0LL;
        // Numbers past 64 bits once read as 0: the bytes of a later range taken for the first ones.
        QTest::newRow("first past 64 bits")
            << QByteArray("bytes 99999999999999999999-5/10") << false << 0LL << 0LL << 0LL;
        QTest::newRow("size past 64 bits")
            << QByteArray("bytes 0-5/99999999999999999999") << false << 0LL << 0LL << 0LL;
        QTest::newRow("last before first") << QByteArray("bytes 5-1/10") << false << 0LL << 0LL << 0LL;
        // Offsets count from 0, so a size of 5 ends at byte 4 and a last byte of 9 is refused.
        QTest::newRow("last past the size") << QByteArray("bytes 0-9/5") << false << 0LL << 0LL << 0LL;
    }
    void contentRange()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, read);
        const auto r = download_headers::contentRange(value);
        // Compared before the early return, so a row that expects a range cannot pass by getting
        // none.
        QCOMPARE(r.has_value(), read);
        if (!r)
            return;
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, size);
        QCOMPARE(r->first, first);
        QCOMPARE(r->last, last);
        QCOMPARE(r->size, size);
    }

    void lengthAndType()
    {
        // Outer blanks are dropped, while a negative length and one too big for 64 bits both read
        // as 0.
        QCOMPARE(download_headers::contentLength(" 42 "), 42);
        QCOMPARE(download_headers::contentLength("-3"), 0);
        QCOMPARE(download_headers::contentLength("99999999999999999999"), 0);
        // Letter case and the part after the semicolon must not hide a web page.
        QVERIFY(download_headers::isNonMediaContentType(QStringLiteral("Text/HTML; charset=utf-8")));
        QVERIFY(download_headers::isNonMediaContentType(QStringLiteral("application/json")));
        QVERIFY(!download_headers::isNonMediaContentType(QStringLiteral("video/mp2t")));
        // This general type says nothing about the content, so it must not be refused as a
        // non-media answer.
        QVERIFY(!download_headers::isNonMediaContentType(QStringLiteral("application/octet-stream")));
    }

    // The size the space check weighs: a resumed length past 64 bits once wrapped to a negative
    // total, an unknown size that the check let through.
    void fileTotal_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<qint64>("resumedFrom");
        QTest::addColumn<qint64>("total");
        const qint64 most = std::numeric_limits<qint64>::max();
        QTest::newRow("whole file") << QByteArray("1000") << QByteArray() << 0LL << 1000LL;
        QTest::newRow("resumed") << QByteArray("600") << QByteArray() << 400LL << 1000LL;
        QTest::newRow("the range's size wins")
            << QByteArray("600") << QByteArray("bytes 400-999/1000") << 400LL << 1000LL;
        // The range gives no size, so the total is the 600 bytes still to come plus the 400
        // already saved.
        QTest::newRow("size unknown: length and disk")
            << QByteArray("600") << QByteArray("bytes 400-999/*") << 400LL << 1000LL;
        QTest::newRow("no length") << QByteArray() << QByteArray() << 0LL << 0LL;
        // One more than the largest qint64 does not fit, so the total stops at that maximum
        // instead of wrapping.
        QTest::newRow("resumed length past 64 bits")
            << QByteArray("9223372036854775807") << QByteArray() << 1LL << most;
        // The sum fits exactly here, the boundary just below the row above.
        QTest::newRow("largest length, nothing on disk")
            << QByteArray("9223372036854775807") << QByteArray() << 0LL << most;
    }
    void fileTotal()
    {
        QFETCH(QByteArray, length);
        QFETCH(QByteArray, range);
        QFETCH(qint64, resumedFrom);
        QFETCH(qint64, total);
        QCOMPARE(download_headers::fileTotal(length, download_headers::contentRange(range), resumedFrom), total);
    }
};

QTEST_GUILESS_MAIN(TstDownloadHeaders)
#include "tst_download_headers.moc"
