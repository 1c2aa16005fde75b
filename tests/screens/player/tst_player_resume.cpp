// Resume, keep-guard, watch progress, completion and the queue, driven by engine events on a moved
// Clock. The items' ftp:// URLs are never opened, so the engine stays idle and only the events the
// test hands it (as libmpv would report them) reach the player.
#include "test_home.h"
#include "wait_task.h"

#include "base/clock.h"
#include "base/preferences.h"
#include "player/mpv_names.h"
#include "screens/player/player_recovery.h"
#include "screens/player/player_resume.h"
#include "screens/player/player_screen.h"
#include "services/ui/notification_service.h"
#include "services/user/watch_history.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The word after the host, movie or live, is what makes one item on-demand and the other a channel
// in these tests. Item numbers also keep tests apart: init() below does not clear the watch
// history, so a test that expects no entry needs a number no earlier test has played.
QString movieUrl(int id) { return QStringLiteral("ftp://h/movie/u/p/%1.mkv").arg(id); }
QString liveUrl(int id) { return QStringLiteral("ftp://h/live/u/p/%1.ts").arg(id); }

// Owns a player screen and plays the engine's part for it. The connection in the constructor
// captures this, so a Player has to stay where it was built and must not be moved.
struct Player {
    std::unique_ptr<PlayerScreenState> s = std::make_unique<PlayerScreenState>();
    // Targets of the seek commands sent to the engine, in milliseconds and in order, the resume
    // seek and the guard's seeks alike.
    QList<qint64> seeks;

    // urls needs at least one entry, since item 0 supplies the title and url. Properties and
    // playlist are set before initState(), which starts from them. The seek recorder is attached
    // after it, so commands sent during initState() are not counted.
    Player(const QStringList& urls, qint64 startMs = 0)
    {
        QList<PlayerItem> items;
        for (int i = 0; i < urls.size(); ++i)
            items.append(PlayerItem{QStringLiteral("Item %1").arg(i), urls.at(i), QString(), 0});
        s->setProperty("title", items.at(0).title);
        s->setProperty("url", urls.at(0));
        s->setProperty("startPositionMs", startMs);
        s->setPlaylist(items);
        s->initState();
        QObject::connect(s->engine(), &MpvEngine::commandSent, s.get(), [this](const QStringList& args) {
            // The command carries its target as text in seconds: "45" is recorded as 45000.
            // Rounding keeps a product that lands just under a whole millisecond from being cut
            // down to the one below.
            if (args.value(0) == QLatin1String(mpv_names::kSeek))
                seeks << qint64(std::llround(args.value(1).toDouble() * 1000));
        });
        settle();
    }
    // Lets the refused open finish, so nothing of it lands after the events below.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(s->hasError(), 10000); }
    void prop(const char* name, const QVariant& v) { s->engine()->injectProperty(QString::fromUtf8(name), v); }
    // The engine reports pause, not play, hence the inversion.
    void playing(bool on) { prop(mpv_names::kPause, !on); }
    // Tests count in milliseconds while the property is in seconds: 2400000 goes in as 2400.0.
    void duration(qint64 ms) { prop(mpv_names::kDuration, double(ms) / 1000.0); }
    void position(qint64 ms) { prop(mpv_names::kTimePos, double(ms) / 1000.0); }
};

QList<WatchItem> history()
{
    QTest::qWait(50); // writes started without waiting finish first
    return waitTask(WatchHistory::getHistory());
}

// Reads the history afresh on each call, running the event loop for at least 50 ms, so other
// pending work moves on too. Empty when the url has no entry; check has_value() before using -> on
// the result.
std::optional<WatchItem> entry(const QString& url)
{
    for (const auto& w : history())
        if (w.url == url)
            return w;
    return std::nullopt;
}

} // namespace

// The desktop's notification server, on the test's own session bus: reminders can be scheduled.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    uint Notify(const QString&, uint replacesId, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        // A replacement keeps its id; a new notification gets a fixed nonzero one, as 0 in
        // replacesId means there is nothing to replace.
        return replacesId ? replacesId : 7;
    }
    // Qt D-Bus sends the return value as the first output and the reference parameters after it,
    // which gives the four strings of the reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = version = specVersion = QStringLiteral("1");
        return QStringLiteral("test");
    }
};

class TstPlayerResume : public QObject {
    Q_OBJECT
    Notifications notifications_;

private Q_SLOTS:
    void initTestCase()
    {
        // A connection of its own, under its own name, keeps this server apart from the default
        // session connection. The object is registered before the service name, so whoever sees
        // the name can already call it.
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-notifications"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications_,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    void init()
    {
        // Settings saved by one test or data row must not steer the next. The clock is then set by
        // hand, and tests step it with Clock::advance() instead of sleeping through the guard
        // times.
        for (const auto& k : Preferences::keys())
            Preferences::remove(k);
        Clock::setManual(QDateTime::currentDateTime());
    }
    void cleanup() { Clock::reset(); }

    void resumeAndKeepGuard_data()
    {
        // The row values must have exactly the column's type, hence the LL suffix on the 64-bit
        // ones.
        QTest::addColumn<qint64>("resumeMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<int>("spacingMs"); // between restarts at about 0:01
        QTest::addColumn<int>("restarts");
        QTest::addColumn<int>("seeks"); // resume seek included
        // Nine restarts 1.3 s apart span 11.7 s, so they all fall inside the 12 s that the third
        // row steps over. It is the limit of 5 that stops the guard: 1 resume seek + 5 = 6.
        QTest::newRow("45 s, put back at most 5 times") << 45000LL << 2400000LL << 1300 << 9 << 6;
        // Four restarts at 1.2, 2.4, 3.6 and 4.8 s bring only two seeks back, 1 + 2 = 3, because a
        // gap of exactly 1.2 s is still too short for the guard to act on each one.
        QTest::newRow("45 s, restarts 1.2 s apart or less") << 45000LL << 2400000LL << 1200 << 4 << 3;
        QTest::newRow("45 s, restart after 12 s") << 45000LL << 2400000LL << 12500 << 2 << 1;
        QTest::newRow("25 s, not above 30 s") << 25000LL << 2400000LL << 1300 << 4 << 1;
        QTest::newRow("10 s before the end") << 2390000LL << 2400000LL << 1300 << 4 << 1;
    }
    void resumeAndKeepGuard()
    {
        QFETCH(qint64, resumeMs);
        QFETCH(qint64, durationMs);
        QFETCH(int, spacingMs);
        QFETCH(int, restarts);
        QFETCH(int, seeks);
        Player p({movieUrl(1)}, resumeMs);
        p.playing(true);
        // Gives a premature seek time to show up before the list is checked for being empty.
        QTest::qWait(20);
        QVERIFY(p.seeks.isEmpty()); // not before the duration is known
        p.duration(durationMs);
        QTRY_COMPARE(p.seeks.size(), 1);
        QCOMPARE(p.seeks.at(0), resumeMs);
        // Reports that the resume has landed; the jumps to about 0:01 that follow then look like a
        // stream starting over.
        p.position(resumeMs);
        for (int i = 0; i < restarts; ++i) {
            Clock::advance(std::chrono::milliseconds(spacingMs));
            // Alternates between 1.0 and 1.1 s so that no restart repeats the value reported just
            // before it.
            p.position(i % 2 ? 1100 : 1000);
        }
        QTest::qWait(20);
        QCOMPARE(p.seeks.size(), seeks);
        for (qint64 s : p.seeks)
            QCOMPARE(s, resumeMs);
        p.s->dispose();
    }

    void seekBeforePlayingThenNext()
    {
        Player p({movieUrl(1), movieUrl(2)}, 45000);
        p.s->seekTo(5000);
        p.playing(true);
        p.duration(2400000);
        QTest::qWait(20);
        QCOMPARE(p.seeks, QList<qint64>{5000}); // the user's seek stopped the resume
        p.s->playNext();
        p.settle();
        QCOMPARE(p.s->index(), 1);
        QVERIFY(p.s->resume().resumeDone());
        QCOMPARE(p.s->resume().resumePositionMs(), 0);
        QVERIFY(!p.s->resume().userSeeked());
        QCOMPARE(p.s->positionMs(), 0);
        // The last pause value injected was already "playing", so going through false makes the
        // next one a change.
        p.playing(false);
        p.playing(true);
        p.duration(2300000);
        p.position(1000); // the new item starts at 0:01: no keep-guard from the old target
        QTest::qWait(20);
        QCOMPARE(p.seeks, QList<qint64>{5000});
        p.s->dispose();
    }

    void progressWrites_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("movie") << false;
        QTest::newRow("live") << true;
    }
    void progressWrites()
    {
        QFETCH(bool, live);
        const QString url = live ? liveUrl(3) : movieUrl(3);
        Player p({url});
        p.playing(true);
        // The channel reports no length here, the film 10 minutes.
        p.duration(live ? 0 : 600000);
        p.position(5000);
        QVERIFY(!entry(url)); // under 10 s
        p.position(12000);
        QCOMPARE(entry(url).has_value(), !live);
        if (!live)
            QCOMPARE(entry(url)->positionMs, 12000);
        // The clock stands still in this test; only the reported position moves, from 12 s to 15
        // s. The stored 12000 shows that this report wrote nothing.
        p.position(15000); // 3 s since the last write
        if (!live)
            QCOMPARE(entry(url)->positionMs, 12000);
        p.position(21000);
        p.playing(false); // pause writes
        if (!live)
            QTRY_COMPARE(entry(url)->positionMs, 21000);
        p.s->didChangeAppLifecycleState(Qt::ApplicationInactive);
        QCOMPARE(entry(url).has_value(), !live);
        p.position(24000);
        p.s->dispose(); // the close writes whatever it was, live or not
        QTRY_VERIFY(entry(url).has_value());
        QCOMPARE(entry(url)->positionMs, 24000);
    }

    void completion_data()
    {
        QTest::addColumn<QString>("how"); // "next" or "eof"
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("positionMs"); // of a 100 s item
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("indexAfter");
        // Skipping ahead counts as watched by share of the length: 95 of 100 s is enough, 90 is
        // not. At end of file the time left decides instead, so the same 90 s, with 10 s to go,
        // completes the item. An end with 20 s left is not taken as the real end, and the queue
        // stays on item 0.
        QTest::newRow("next at 95 %") << "next" << 2 << 95000LL << true << 1;
        QTest::newRow("next at 90 %") << "next" << 2 << 90000LL << false << 1;
        QTest::newRow("end 20 s early") << "eof" << 2 << 80000LL << false << 0;
        QTest::newRow("end within 12 s") << "eof" << 2 << 90000LL << true << 1;
        QTest::newRow("end of the last item") << "eof" << 1 << 99000LL << true << 0;
    }
    void completion()
    {
        QFETCH(QString, how);
        QFETCH(int, items);
        QFETCH(qint64, positionMs);
        QFETCH(bool, completed);
        QFETCH(int, indexAfter);
        QStringList urls;
        for (int i = 0; i < items; ++i)
            urls << movieUrl(10 + i);
        Player p(urls);
        p.playing(true);
        p.duration(100000);
        p.position(positionMs);
        // The entry has to exist before the item is left, as its completed flag is read through ->
        // at the end.
        QTRY_VERIFY(entry(urls.at(0)).has_value());
        if (how == QLatin1String("next"))
            p.s->playNext();
        else
            p.prop(mpv_names::kEofReached, true);
        QTRY_COMPARE(p.s->index(), indexAfter);
        QTest::qWait(50);
        QCOMPARE(entry(urls.at(0))->completed, completed);
        p.s->dispose();
    }

    // Leaving a title half seen asks for a reminder to come back to it; a channel gets none, even
    // one whose stream reports a length.
    void leavingRemindsOnlyOfOnDemand_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("reminded");
        QTest::newRow("movie") << movieUrl(30) << true;
        QTest::newRow("live") << liveUrl(31) << false;
    }
    void leavingRemindsOnlyOfOnDemand()
    {
        QFETCH(QString, url);
        QFETCH(bool, reminded);
        // Clears reminders left by the row before, which could otherwise satisfy or spoil the
        // check.
        NotificationService::resetForTest();
        Player p({url});
        p.playing(true);
        p.duration(100000);
        p.position(40000);
        QTRY_COMPARE(p.s->positionMs(), qint64(40000));
        // Taken while the title is still playing, so the id does not depend on what exitPlayer()
        // leaves behind.
        const int id = NotificationService::resumeId(p.s->currentTitle());
        p.s->exitPlayer();
        if (reminded) {
            QTRY_VERIFY_WITH_TIMEOUT(NotificationService::isScheduled(ReminderKind::resume, id), 10000);
        } else {
            QTest::qWait(1500); // a movie's comes within milliseconds of the save
            QVERIFY(!NotificationService::isScheduled(ReminderKind::resume, id));
        }
        p.s->dispose();
        NotificationService::resetForTest();
    }

    void queueMoves()
    {
        Player p({movieUrl(1), movieUrl(2), movieUrl(3)});
        p.s->playNext();
        p.s->playNext(); // within 2 s: one move only
        QCOMPARE(p.s->index(), 1);
        Clock::advance(2100ms);
        p.s->playNext();
        QCOMPARE(p.s->index(), 2);
        // Steps past the 2 s guard again, so that the refusal below can only come from the end of
        // the list.
        Clock::advance(2100ms);
        p.s->playNext(); // the last item: nowhere to go
        QCOMPARE(p.s->index(), 2);
        p.s->playPrev();
        p.s->playPrev(); // no 2 s guard backwards
        QCOMPARE(p.s->index(), 0);
        p.s->playPrev();
        QCOMPARE(p.s->index(), 0);
        // Moving through the queue does not count as a retry of a failed stream.
        QCOMPARE(p.s->recovery().retryAttempt(), 0);
        p.s->dispose();
    }

    void favoriteLookUp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("id");
        QTest::newRow("live") << "http://h/live/u/p/42.ts"
                              << "live" << 42LL;
        QTest::newRow("movie") << "http://h/movie/u/p/7.mkv"
                               << "movie" << 7LL;
        QTest::newRow("series") << "http://h/series/u/p/9.mp4"
                                << "series" << 9LL;
        // A path of no known kind falls back to live, and 0 stands for no id.
        QTest::newRow("other, no id") << "http://h/stream"
                                      << "live" << 0LL;
        // Twenty digits exceed the largest qint64, 9223372036854775807, so the id becomes 0 while
        // the kind is still read from the path.
        QTest::newRow("too large") << "http://h/movie/u/p/99999999999999999999.mkv"
                                   << "movie" << 0LL;
    }
    void favoriteLookUp()
    {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        QFETCH(qint64, id);
        QCOMPARE(PlayerResume::favoriteKind(url), kind);
        QCOMPARE(PlayerResume::favoriteId(url), id);
    }

private:
    // Built with the test object, so it is in place before initTestCase() and lasts until after
    // the last test.
    TestHome home_;
};

// The macro creates the application before the test object. The moc include after it is needed
// because the Q_OBJECT classes are defined in this source file, not in a header.
QTEST_MAIN(TstPlayerResume)
#include "tst_player_resume.moc"
