/*
 * Pins the exact short version line and the shape of the full one, which adds a dash and eight
 * notes parted by semicolons.
 */
#include "base/version.h"

#include <QtTest>

class TestVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionLine()
    {
        QCOMPARE(AppVersion::versionLine(), QStringLiteral("Quendal v1.4.0 (build 11)"));
        const QString full = AppVersion::full();
        QVERIFY(full.startsWith(QStringLiteral("Quendal v1.4.0 (build 11) \u2014 ")));
        QVERIFY(full.endsWith(QLatin1Char('.')));
        QVERIFY(!full.endsWith(QStringLiteral("; .")));
        // Skips the three characters of the separator: space, dash, space.
        const QString notes = full.mid(full.indexOf(QStringLiteral(" \u2014 ")) + 3);
        QCOMPARE(notes.split(QStringLiteral("; ")).size(), 8);
        QVERIFY(notes.contains(QStringLiteral("DoesTheDogDie")));
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
