// The Content-Range a download trusts to place bytes, and the answers it takes for a web page.
#include "services/downloads/download_headers.h"

#include <QtTest>

class TstDownloadHeaders : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a header value, whether it must be accepted, and the three numbers expected
    // from it. Rows with read false carry zeros only as filler, since the test returns before
    // comparing them.
    void contentRange_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("size");
        QTest::newRow("range of a size") << QByteArray("bytes 0-99/1000") << true << 0LL << 99LL << 1000LL;
        // -1 marks a number the header leaves open: here the size, in the next row both ends of
        // the range.
        QTest::newRow("size unknown") << QByteArray("bytes 500-999/*") << true << 500LL << 999LL << -1LL;
        QTest::newRow("unsatisfied, size only") << QByteArray("bytes */1000") << true << -1LL << -1LL << 1000LL;
        // Both ends are inclusive, so 7-7 is one byte, and 7 is the highest offset a size of 8
        // allows.
        QTest::newRow("case and blanks") << QByteArray("  BYTES  7-7/8 ") << true << 7LL << 7LL << 8LL;
        QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << 0LL << 0LL << 0LL;
        // Numbers past 64 bits once read as 0: the bytes of a later range taken for the first ones.
        QTest::newRow("first past 64 bits") << QByteArray("bytes 99999999999999999999-5/10") << false << 0LL << 0LL << 0LL;
        // An unreadable size rejects the whole header; it is not treated as an unknown size of -1.
        QTest::newRow("size past 64 bits") << QByteArray("bytes 0-5/99999999999999999999") << false << 0LL << 0LL << 0LL;
        QTest::newRow("last before first") << QByteArray("bytes 5-1/10") << false << 0LL << 0LL << 0LL;
        // With a size of 5 the last offset can be at most 4, so 9 is refused.
        QTest::newRow("last past the size") << QByteArray("bytes 0-9/5") << false << 0LL << 0LL << 0LL;
    }
    void contentRange()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, read);
        const auto r = download_headers::contentRange(value);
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
        // Blanks around the number are ignored; a negative or overflowing length gives 0, not an
        // error.
        QCOMPARE(download_headers::contentLength(" 42 "), 42);
        QCOMPARE(download_headers::contentLength("-3"), 0);
        QCOMPARE(download_headers::contentLength("99999999999999999999"), 0);
        // The type must match whatever its case and despite the charset parameter after it.
        QVERIFY(download_headers::isNonMediaContentType(QStringLiteral("Text/HTML; charset=utf-8")));
        QVERIFY(download_headers::isNonMediaContentType(QStringLiteral("application/json")));
        QVERIFY(!download_headers::isNonMediaContentType(QStringLiteral("video/mp2t")));
        // This generic binary type says nothing against media, so it must pass.
        QVERIFY(!download_headers::isNonMediaContentType(QStringLiteral("application/octet-stream")));
    }
};

QTEST_GUILESS_MAIN(TstDownloadHeaders)
#include "tst_download_headers.moc"
