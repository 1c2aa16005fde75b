/*
 * Pins the version text and the shared theme values. The version test takes the full text apart
 * into version line, dash, notes split by semicolons and a final full stop, while the shadow test
 * compares addresses as well as values.
 */
#include "theme.h"
#include "version.h"

#include <QtTest>

class TestThemeVersion : public QObject {
    Q_OBJECT
private slots:
    void versionLine()
    {
        QCOMPARE(AppVersion::versionLine(), QStringLiteral("Quendal v1.4.0 (build 11)"));
        const QString full = AppVersion::full();
        QVERIFY(full.startsWith(QStringLiteral("Quendal v1.4.0 (build 11) \u2014 ")));
        QVERIFY(full.endsWith(QLatin1Char('.')));
        QVERIFY(!full.endsWith(QStringLiteral("; .")));
        // The separator is three characters long, so adding 3 lands on the first note; the
        // startsWith check above ensures it is found.
        const QString notes = full.mid(full.indexOf(QStringLiteral(" \u2014 ")) + 3);
        QCOMPARE(notes.split(QStringLiteral("; ")).size(), 8);
        QVERIFY(notes.contains(QStringLiteral("DoesTheDogDie")));
    }
    void sharedShadowsAreBuiltOnce()
    {
        QCOMPARE(&AppTheme::glowShadow(), &AppTheme::glowShadow());
        const AppShadow glow = AppTheme::glowShadow().first();
        QCOMPARE(glow.color, QColor(0x00, 0xE5, 0xFF, 51));
        QCOMPARE(glow.blur, 24.0);
        QCOMPARE(glow.spread, -2.0);
        QCOMPARE(AppTheme::glassDecoration(12).radius, 12.0);
        QCOMPARE(AppTheme::glassDecoration(12).shadows, AppTheme::subtleShadow());
    }
};

QTEST_GUILESS_MAIN(TestThemeVersion)
#include "tst_theme_version.moc"
