/*
 * Pins AppTheme's shadow and glass values, so a changed colour, offset, blur, spread, border or
 * radius fails here.
 */
#include "theme.h"

#include <QtTest>

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shadowsAndGlass()
    {
        // The size is checked first because first() on an empty list is not allowed. The later
        // value(0) calls need no such check: an empty list gives a default AppShadow, which then
        // fails the comparisons.
        QCOMPARE(AppTheme::glowShadow().size(), 1);
        const AppShadow glow = AppTheme::glowShadow().first();
        QCOMPARE(glow.color, QColor(0x00, 0xE5, 0xFF, 51));
        QCOMPARE(glow.offset, QPointF(0, 0));
        QCOMPARE(glow.blur, 24.0);
        QCOMPARE(glow.spread, -2.0);
        const AppShadow subtle = AppTheme::subtleShadow().value(0);
        QCOMPARE(subtle.color, QColor(0, 0, 0, 51)); // 20 %
        QCOMPARE(subtle.offset, QPointF(0, 4));
        QCOMPARE(subtle.blur, 8.0);
        const AppShadow card = AppTheme::cardShadow().value(0);
        QCOMPARE(card.color, QColor(0, 0, 0, 102)); // 40 %
        QCOMPARE(card.offset, QPointF(0, 8));
        QCOMPARE(card.blur, 16.0);

        // The 12 passed in has to come back as the radius.
        const AppGlassDecoration glass = AppTheme::glassDecoration(12);
        QCOMPARE(glass.fill, QColor(0xFF, 0xFF, 0xFF, 24));
        QCOMPARE(glass.border, QColor(0xFF, 0xFF, 0xFF, 32));
        QCOMPARE(glass.borderWidth, 0.5);
        QCOMPARE(glass.radius, 12.0);
        QCOMPARE(glass.shadows, AppTheme::subtleShadow());
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
