// The player's queue on its own: the order of a move's two signals, what a move to the next item
// marks, the guard against skipping two items at once, and the ends of the queue.
#include "base/clock.h"
#include "screens/player/player_queue.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QList<PlayerItem> items(int count)
{
    QList<PlayerItem> out;
    for (int i = 0; i < count; ++i)
        out << PlayerItem{QStringLiteral("Item %1").arg(i), QStringLiteral("http://h/movie/u/p/%1.mkv").arg(i),
                          QString(), 0};
    return out;
}

} // namespace

class TstPlayerQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setManual(QDateTime(QDate(2026, 3, 1), QTime(20, 0))); }
    void cleanup() { Clock::reset(); }

    // A move is heard twice: before, with the index still the item left's, and after.
    void moves_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("expected"); // the index after; unchanged: no signal at all
        QTest::addColumn<bool>("finishing");
        QTest::newRow("next") << 3 << 1 << QStringLiteral("next") << 2 << true;
        QTest::newRow("next at the end") << 3 << 2 << QStringLiteral("next") << 2 << false;
        QTest::newRow("previous") << 3 << 1 << QStringLiteral("previous") << 0 << false;
        QTest::newRow("previous at the start") << 3 << 0 << QStringLiteral("previous") << 0 << false;
        QTest::newRow("from the list") << 4 << 0 << QStringLiteral("list") << 3 << false;
        QTest::newRow("a single item") << 1 << 0 << QStringLiteral("next") << 0 << false;
    }
    void moves()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(QString, move);
        QFETCH(int, expected);
        QFETCH(bool, finishing);
        PlayerQueue queue;
        queue.start(items(count), start);
        QStringList heard;
        connect(&queue, &PlayerQueue::leaving, this, [&](int index, bool finish) {
            QCOMPARE(queue.index(), index);
            heard << QStringLiteral("leaving %1%2").arg(index).arg(finish ? " finishing" : "");
        });
        connect(&queue, &PlayerQueue::moved, this, [&](int index) {
            QCOMPARE(queue.index(), index);
            heard << QStringLiteral("moved %1").arg(index);
        });
        if (move == QLatin1String("next"))
            queue.playNext();
        else if (move == QLatin1String("previous"))
            queue.playPrev();
        else
            queue.moveTo(expected);
        QCOMPARE(queue.index(), expected);
        const QStringList want =
            expected == start
                ? QStringList{}
                : QStringList{QStringLiteral("leaving %1%2").arg(start).arg(finishing ? " finishing" : ""),
                              QStringLiteral("moved %1").arg(expected)};
        QCOMPARE(heard, want);
    }

    // An end of file and a key together skip one item: a second move to the next item waits 2 s.
    void nextIsHeldForTwoSeconds()
    {
        PlayerQueue queue;
        queue.start(items(4), 0);
        QSignalSpy moved(&queue, &PlayerQueue::moved);
        queue.playNext();
        queue.playNext();
        QCOMPARE(queue.index(), 1);
        QVERIFY(queue.advancing());
        queue.playPrev(); // the guard holds only moves forward
        QCOMPARE(queue.index(), 0);
        Clock::advance(std::chrono::milliseconds(1900));
        queue.playNext();
        QCOMPARE(queue.index(), 0);
        Clock::advance(std::chrono::milliseconds(200));
        QVERIFY(!queue.advancing());
        queue.playNext();
        QCOMPARE(queue.index(), 1);
        QCOMPARE(moved.size(), 3);
    }

    // A dismissed next-episode card stays dismissed for its item and after a pick from the list;
    // any other move brings it back.
    void dismissedCard()
    {
        PlayerQueue queue;
        queue.start(items(4), 1);
        queue.dismissNext();
        QVERIFY(queue.nextDismissed());
        queue.moveTo(2, /*resetDismissed=*/false);
        QCOMPARE(queue.dismissedNextIndex(), 1);
        queue.moveTo(1, false);
        QVERIFY(queue.nextDismissed());
        queue.playPrev();
        QCOMPARE(queue.dismissedNextIndex(), -1);
        QCOMPARE(queue.nextTitle(), QStringLiteral("Item 1"));
    }

    // The playlist as QML gives it and reads it back.
    void variantRoundTrip()
    {
        const QList<PlayerItem> list{PlayerItem{QStringLiteral("A"), QStringLiteral("http://h/series/u/p/7.mkv"),
                                                QStringLiteral("http://h/i.png"), 42}};
        const QList<PlayerItem> back = PlayerQueue::fromVariant(PlayerQueue::toVariant(list));
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().title, list.first().title);
        QCOMPARE(back.first().url, list.first().url);
        QCOMPARE(back.first().icon, list.first().icon);
        QCOMPARE(back.first().seriesId, 42);
    }
};

QTEST_GUILESS_MAIN(TstPlayerQueue)
#include "tst_player_queue.moc"
