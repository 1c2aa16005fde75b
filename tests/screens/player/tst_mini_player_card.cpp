// The mini player's card on its own: time text, place, drags and the bar, with no engine.
#include "test_home.h"

#include "base/clock.h"
#include "screens/player/mini_player.h"
#include "services/ui/ui_host.h"

#include <QtTest>

// Works on MiniPlayerState objects built for single tests and checks them by numbers alone. The
// geometry tests call place() with the window size first and then drag(), which takes the same
// size again to keep the card inside it. Two things outlive a card: the page insets it hands to
// UiHost and the manual Clock that drives its hiding. pageInsets() zeroes the former at its end
// and cleanup() resets the latter.
class TstMiniPlayerCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Clock::reset(); }

    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        // The extra 900 ms are dropped, not rounded: 307,900 ms count as 307 s and read 05:07.
        QTest::newRow("5 min 7 s, minutes padded") << qint64((5 * 60 + 7) * 1000 + 900) << "05:07";
        QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
        QTest::newRow("1 h 2 min 3 s") << qint64((3600 + 2 * 60 + 3) * 1000) << "1:02:03";
        QTest::newRow("12 h") << qint64(12LL * 3600 * 1000) << "12:00:00";
    }
    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MiniPlayerState::fmt(ms), text);
    }

    void placeAndDrag_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        // The clamped rows below give the card's size: 1280 - 1000 = 280 wide and 720 - 550 = 170
        // high. The first place thus leaves 12 free at the right and 720 - 450 - 170 = 100 at the
        // bottom.
        QTest::newRow("first place, bottom right") << 1280.0 << 720.0 << 0.0 << 0.0 << 988.0 << 450.0;
        QTest::newRow("moved") << 1280.0 << 720.0 << -100.0 << -50.0 << 888.0 << 400.0;
        QTest::newRow("past the right and bottom edges") << 1280.0 << 720.0 << 500.0 << 500.0 << 1000.0 << 550.0;
        QTest::newRow("past the left and top edges") << 1280.0 << 720.0 << -5000.0 << -5000.0 << 0.0 << 0.0;
        // A window smaller than the card: the card keeps to its top left corner.
        QTest::newRow("window smaller than the card") << 200.0 << 120.0 << 30.0 << 30.0 << 0.0 << 0.0;
    }
    void placeAndDrag()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, left);
        QFETCH(double, top);
        MiniPlayerState card;
        card.place(width, height);
        QVERIFY(card.placed());
        card.drag(dx, dy, width, height);
        QCOMPARE(card.left(), left);
        QCOMPARE(card.top(), top);
    }

    // The page under the card gives up the band between the card and the nearer edge, once the
    // card is placed or dropped (not at every move of a drag).
    void pageInsets_data()
    {
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::newRow("first place") << 0.0 << 0.0 << 270.0;
        QTest::newRow("dropped at the top") << -5000.0 << 170.0 << 0.0;
        QTest::newRow("dropped at the bottom") << 5000.0 << 0.0 << 170.0;
        // At -175 the top is 450 - 175 = 275 and the centre 275 + 85 = 360, exactly the middle,
        // which counts as the lower half: the band is 720 - 275 = 445. One unit higher the centre
        // is 359 and the band moves to the top, 274 + 170 = 444.
        QTest::newRow("centre just below the middle") << -175.0 << 0.0 << 445.0;
        QTest::newRow("centre just above the middle") << -176.0 << 444.0 << 0.0;
    }
    void pageInsets()
    {
        QFETCH(double, dy);
        QFETCH(double, top);
        QFETCH(double, bottom);
        MiniPlayerState card;
        card.place(1280, 720);
        QCOMPARE(UiHost::instance()->pageInsetBottom(), 270.0);
        if (dy != 0) {
            card.drag(0, dy, 1280, 720);
            QCOMPARE(UiHost::instance()->pageInsetBottom(), 270.0); // still dragging
            card.endDrag();
        }
        QCOMPARE(card.insetTop(), top);
        QCOMPARE(card.insetBottom(), bottom);
        QCOMPARE(UiHost::instance()->pageInsetTop(), top);
        QCOMPARE(UiHost::instance()->pageInsetBottom(), bottom);
        // UiHost outlives the card, so the band would otherwise still stand after this row.
        UiHost::setPageInsets(0, 0);
    }

    void shrinkingWindowKeepsTheCardInside()
    {
        MiniPlayerState card;
        card.place(1280, 720);
        card.place(1280, 720); // later builds keep the place
        QCOMPARE(card.left(), 988.0);
        // A smaller window pulls the card in to the new limits: 600 - 280 = 320 and 300 - 170 =
        // 130.
        card.place(600, 300);
        QCOMPARE(card.left(), 320.0);
        QCOMPARE(card.top(), 130.0);
    }

    void controlsHide()
    {
        Clock::setManual(QDateTime::fromMSecsSinceEpoch(0));
        MiniPlayerState card;
        QVERIFY(card.controlsShown());
        Clock::advance(std::chrono::milliseconds(2999));
        QVERIFY(card.controlsShown());
        // The card's first countdown is 3 s, so it runs out at this millisecond.
        Clock::advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(!card.controlsShown());
        card.tap();
        QVERIFY(card.controlsShown());
        Clock::advance(std::chrono::milliseconds(2000));
        card.tap(); // hidden by hand
        QVERIFY(!card.controlsShown());
        card.tap();
        // A tap gives 4 s, not 3. The first tap at 3 s would have hidden the controls at 7 s; the
        // last one at 5 s holds them until 9 s. The clock now stands at 8 s, between the two.
        Clock::advance(std::chrono::milliseconds(3000));
        QCoreApplication::processEvents();
        QVERIFY(card.controlsShown()); // the first tap's timer no longer counts
        Clock::advance(std::chrono::milliseconds(1000));
        QTRY_VERIFY(!card.controlsShown());
    }

    // With no duration known the progress is a plain 0, not the result of a division by zero.
    void progressWithoutDuration() { QCOMPARE(MiniPlayerState().progress(), 0.0); }

private:
    TestHome home_;
};

QTEST_GUILESS_MAIN(TstMiniPlayerCard)
#include "tst_mini_player_card.moc"
