/*
 * Offers one scanner three batches of strings and checks that the first non-empty string is
 * announced once, that empty ones are passed over, and that a later batch is then refused.
 */
#include "platform/barcode_scanner.h"

#include <QSignalSpy>
#include <QtTest>

class TestBarcodeScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scannerTakesTheFirstCodeOnce()
    {
        BarcodeScanner scanner;
        QSignalSpy detected(&scanner, &BarcodeScanner::detected);
        QVERIFY(!scanner.offer({QString()}));
        QVERIFY(scanner.offer({QString(), QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(!scanner.offer({QStringLiteral("third")}));
        QCOMPARE(detected.size(), 1);
        QCOMPARE(detected.at(0).at(0).toString(), QStringLiteral("first"));
    }
};

QTEST_MAIN(TestBarcodeScanner)
#include "tst_barcode_scanner.moc"
