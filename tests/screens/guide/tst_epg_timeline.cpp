/*
 * Checks the timeline arithmetic of the guide: which stretch of time the grid covers, where a
 * programme and the current time fall in pixels, how far to scroll, and how reminders are keyed.
 * Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
 * row, which reads its columns with QFETCH. Window rows compare wall-clock text as well as elapsed
 * minutes, because the two drift apart when the clocks change; placement rows share one fixed
 * window. No state passes from one test to the next.
 */
#include "screens/guide/epg_timeline.h"

#include <QtTest>

namespace {

const QTimeZone kParis(QByteArrayLiteral("Europe/Paris"));

QDateTime paris(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), kParis); }

EpgProgram programme(const QDateTime& start, const QDateTime& end, const QString& id = {})
{
    EpgProgram p;
    p.id = id;
    p.title = QStringLiteral("News");
    p.start = start;
    p.end = end;
    return p;
}

} // namespace

class TestEpgTimeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void window_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("start"); // wall clock in Paris
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("nowPx");
        // The start is the hour of "now" less six: 02:10 gives 02:00, then 20:00 the day before.
        // The end reads 12.5 hours later. At 4 px a minute the 750 minutes make 25 slots of 120
        // px, and "now" is 370 minutes in, at 1480 px.
        QTest::newRow("02:10 rolls back a day") << paris(2026, 6, 10, 2, 10) << "2026-06-09 20:00"
                                                << "2026-06-10 08:30" << 750 << 25 << 1480;
        // The hour is cut, not rounded: 21:45 counts as 21:00, so the window starts at 15:00 and
        // "now" is 405 minutes in, at 1620 px.
        QTest::newRow("21:45 rolls forward") << paris(2026, 6, 10, 21, 45) << "2026-06-10 15:00"
                                             << "2026-06-11 03:30" << 750 << 25 << 6 * 240 + 180;
        // Clocks go forward at 02:00 on 29 March 2026: 02:00 and 02:30 do not exist that night.
        QTest::newRow("spring, start skipped") << paris(2026, 3, 29, 8, 10) << "2026-03-29 03:00"
                                               << "2026-03-29 14:30" << 690 << 23 << 5 * 240 + 40;
        // 02:30 reads 03:30 after the jump, so the elapsed length stays 750.
        QTest::newRow("spring, end skipped") << paris(2026, 3, 28, 20, 10) << "2026-03-28 14:00"
                                             << "2026-03-29 03:30" << 750 << 25 << 6 * 240 + 40;
        // Both ends exist on the clock, 12.5 hours apart by reading, but the skipped hour between
        // them leaves 690 minutes and so two slots fewer.
        QTest::newRow("spring, inside") << paris(2026, 3, 29, 1, 10) << "2026-03-28 19:00"
                                        << "2026-03-29 07:30" << 690 << 23 << 1480;
        // Clocks go back at 03:00 on 25 October 2026: 02:00 to 03:00 happens twice.
        QTest::newRow("autumn, start repeated") << paris(2026, 10, 25, 8, 10) << "2026-10-25 02:00"
                                                << "2026-10-25 14:30" << 810 << 27 << 7 * 240 + 40;
        // The end is the second 02:30: 12 hours to 02:00, the repeated hour, then 30 minutes make
        // 810. A repeated start, as in the row above, is the first 02:00, so the window takes in
        // both passes of the hour.
        QTest::newRow("autumn, end repeated") << paris(2026, 10, 24, 20, 10) << "2026-10-24 14:00"
                                              << "2026-10-25 02:30" << 810 << 27 << 6 * 240 + 40;
    }
    void window()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, minutes);
        QFETCH(int, slotCount);
        QFETCH(int, nowPx);
        const auto w = epg_timeline::window(now, kParis);
        const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm");
        QCOMPARE(w.start.toTimeZone(kParis).toString(fmt), start);
        QCOMPARE(w.end.toTimeZone(kParis).toString(fmt), end);
        QCOMPARE(epg_timeline::wholeMinutes(w.start, w.end), qint64(minutes));
        QCOMPARE(epg_timeline::totalWidth(w), minutes * 4);
        const auto slotTimes = epg_timeline::timeSlots(w);
        QCOMPARE(slotTimes.size(), slotCount);
        QCOMPARE(slotCount * epg_timeline::kSlotWidth, minutes * 4); // the header is as wide as the grid
        // The last five characters of the expected start are its "HH:mm", which is also the label
        // of the first slot.
        QCOMPARE(epg_timeline::slotLabel(slotTimes.first()), start.right(5));
        QCOMPARE(epg_timeline::nowOffset(w, now), nowPx);
    }

    // The window of 02:10 on 10 June runs from 20:00 on the 9th to 08:30.
    void placement_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        // The hour before 20:00 is cut off: the block sits at 0 and only the 60 minutes inside the
        // window count, 240 px.
        QTest::newRow("began before the window")
            << paris(2026, 6, 9, 19, 0) << paris(2026, 6, 9, 21, 0) << true << 0 << 240;
        QTest::newRow("inside") << paris(2026, 6, 9, 21, 0) << paris(2026, 6, 9, 21, 30) << true << 240 << 120;
        QTest::newRow("crosses the end") << paris(2026, 6, 10, 8, 0) << paris(2026, 6, 10, 9, 0) << true << 2880 << 120;
        QTest::newRow("covers the window")
            << paris(2026, 6, 9, 18, 0) << paris(2026, 6, 10, 10, 0) << true << 0 << 3000;
        // Five hours in gives 1200 px. No length would give no width, so the block falls back to
        // kMinBlockWidth, 2 px.
        QTest::newRow("zero minutes") << paris(2026, 6, 10, 1, 0) << paris(2026, 6, 10, 1, 0) << true << 1200 << 2;
        // 59 seconds in is still minute 0, and the length of 9 minutes 59 seconds counts as 9
        // minutes, 36 px.
        QTest::newRow("seconds are truncated")
            << paris(2026, 6, 9, 20, 0).addSecs(59) << paris(2026, 6, 9, 20, 10).addSecs(58) << true << 0 << 36;
        // Touching an edge is not overlapping, at either end of the window. Rows that are not
        // shown stop after the overlap check, so their left and width are not compared.
        QTest::newRow("ends at the start") << paris(2026, 6, 9, 19, 0) << paris(2026, 6, 9, 20, 0) << false << 0 << 2;
        QTest::newRow("starts at the end")
            << paris(2026, 6, 10, 8, 30) << paris(2026, 6, 10, 9, 0) << false << 3000 << 2;
    }
    void placement()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, shown);
        QFETCH(int, left);
        QFETCH(int, width);
        const auto w = epg_timeline::window(paris(2026, 6, 10, 2, 10), kParis);
        const EpgProgram p = programme(start, end);
        QCOMPARE(epg_timeline::overlaps(w, p), shown);
        if (!shown)
            return;
        QCOMPARE(epg_timeline::programLeft(w, p), left);
        QCOMPARE(epg_timeline::programWidth(w, p), width);
        // A block may pass the right edge only when it has been widened to the minimum.
        QVERIFY(left + width <= epg_timeline::totalWidth(w) || width == epg_timeline::kMinBlockWidth);
    }

    void scrollTarget_data()
    {
        QTest::addColumn<int>("nowPx");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("target");
        // The rows fit nowPx less half the width beside the channel column: (1280 - 200) / 2 = 540
        // here, and (600 - 120) / 2 = 240 on the phone.
        QTest::newRow("TV") << 1480 << 1280 << 1480 - 540;
        QTest::newRow("phone") << 1480 << 600 << 1480 - 240;
        QTest::newRow("800 is still the phone") << 1480 << 800 << 1480 - 340;
        // 200 - 540 would be negative, so the target stops at 0.
        QTest::newRow("near the start") << 200 << 1280 << 0;
    }
    void scrollTarget()
    {
        QFETCH(int, nowPx);
        QFETCH(int, windowWidth);
        QFETCH(int, target);
        QCOMPARE(epg_timeline::scrollTarget(nowPx, windowWidth, epg_timeline::channelColumnWidth(windowWidth)), target);
    }

    void reminderKeys()
    {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'781'000'000'000, kParis);
        const EpgProgram a = programme(start, start.addSecs(1800));
        // Same start as the first programme but a different end, which must not change the key.
        const EpgProgram b = programme(start, start.addSecs(600));
        QCOMPARE(epg_timeline::reminderKey(12, a), QStringLiteral("12_1781000000000"));
        QCOMPARE(epg_timeline::reminderKey(12, a), epg_timeline::reminderKey(12, b)); // same channel and start
        QVERIFY(epg_timeline::reminderKey(13, a) != epg_timeline::reminderKey(12, a));

        // Without an id the key decides; with one, the id does.
        const QString key = epg_timeline::reminderKey(12, a);
        const EpgProgram withId = programme(start, start.addSecs(1800), QStringLiteral("98765"));
        QCOMPARE(epg_timeline::reminderId(a, key), epg_timeline::reminderId(b, key));
        QCOMPARE(epg_timeline::reminderId(withId, key), epg_timeline::reminderId(withId, QStringLiteral("other")));
        // Numeric and non-numeric ids alike must land in the range 0 to 99999.
        for (const QString& text : {key, QStringLiteral("98765"), QStringLiteral(""), QStringLiteral("x")}) {
            const int id = epg_timeline::reminderId(programme(start, start, text), key);
            QVERIFY2(id >= 0 && id < 100000, qPrintable(QString::number(id)));
        }
    }
};

QTEST_GUILESS_MAIN(TestEpgTimeline)
#include "tst_epg_timeline.moc"
