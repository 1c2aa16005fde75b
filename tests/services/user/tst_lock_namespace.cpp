#include "base/preferences.h"
#include "iptv_app.h"
#include "platform/credential_store.h"
#include "services/db/db_worker.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "test_home.h"
#include "wait_task.h"

#include <QtTest>

#include <memory>

namespace {

PlaylistConfig stored(const QString& name)
{
    PlaylistConfig p;
    p.id = PlaylistManager::generateId();
    p.name = name;
    p.config = XtreamConfig{name, QStringLiteral("http://%1.example").arg(name.toLower()), QStringLiteral("u"),
                            QStringLiteral("p")};
    return p;
}

bool haveKeyring()
{
    const auto written = runOutcome(CredentialStore::write(QStringLiteral("lock_probe"), QStringLiteral("x")));
    return written.value && runOutcome(CredentialStore::remove(QStringLiteral("lock_probe"))).value.has_value();
}

QStringList locked() { return QCoro::waitFor(ParentalService::getLockedCategories()); }

// The root takes the playlist as the settings screen hands it over: active first.
void makePrimary(IPTVAppState& root, const PlaylistConfig& p)
{
    QCoro::waitFor(PlaylistManager::setActive(p.id));
    const auto outcome = runOutcome(root.onPlaylistChanged(p));
    QVERIFY2(outcome.value, qPrintable(outcome.error));
}

} // namespace

// Locked category ids name categories of the catalogue in use; they follow their categories when
// the root builds a catalogue over other positions or another primary playlist.
class TestLockNamespace : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<TestHome>(); }
    void cleanup()
    {
        QFuture<void> closing = DbWorker::closeConnection();
        closing.waitForFinished();
        home.reset();
    }

    void rebase_data()
    {
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QString>("fromPrimary");
        QTest::addColumn<QStringList>("fromPositions");
        QTest::addColumn<QString>("toPrimary");
        QTest::addColumn<QStringList>("toPositions");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc{"A", "B", "C"};
        QTest::newRow("same catalogue") << QStringList{"7", "ag1:5"} << "A" << abc << "A" << abc
                                        << QStringList{"7", "ag1:5"};
        QTest::newRow("another primary") << QStringList{"7", "ag1:5", "ag2:9"} << "A" << abc << "B" << abc
                                         << QStringList{"ag0:7", "5", "ag2:9"};
        QTest::newRow("the first deleted") << QStringList{"ag0:7", "5", "ag2:9"} << "B" << abc << "B"
                                           << QStringList{"B", "C"} << QStringList{"5", "ag1:9"};
        QTest::newRow("the primary deleted")
            << QStringList{"7", "ag2:9"} << "A" << abc << "C" << QStringList{"B", "C"} << QStringList{"9"};
        // An id of no known position stays as typed.
        QTest::newRow("unknown positions") << QStringList{"ag7:1", "ag1:x", "agx:2"} << "A" << QStringList{"A", ""}
                                           << "A" << abc << QStringList{"ag7:1", "ag1:x", "agx:2"};
        QTest::newRow("primaries swapped")
            << QStringList{"ag0:3", "3"} << "B" << abc << "A" << abc << QStringList{"3", "ag1:3"};
    }
    void rebase()
    {
        QFETCH(QStringList, locked);
        QFETCH(QString, fromPrimary);
        QFETCH(QStringList, fromPositions);
        QFETCH(QString, toPrimary);
        QFETCH(QStringList, toPositions);
        QFETCH(QStringList, expected);
        QCOMPARE(ParentalService::rebaseLocked(locked, fromPrimary, fromPositions, toPrimary, toPositions), expected);
    }

    // Through the root: a switch of the primary, a start of a new process, a delete.
    void followsTheRootsCatalogue()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        const PlaylistConfig a = stored(QStringLiteral("A"));
        const PlaylistConfig b = stored(QStringLiteral("B"));
        const PlaylistConfig c = stored(QStringLiteral("C"));
        for (const auto& p : {a, b, c})
            QVERIFY(QCoro::waitFor(PlaylistManager::add(p)));
        // Locks typed before any catalogue was recorded are taken as the current one's.
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("7")));
        QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("ag1:5")));
        {
            IPTVAppState root(StartupSteps{}, nullptr);
            makePrimary(root, a);
            QCOMPARE(locked(), (QStringList{"7", "ag1:5"}));
            makePrimary(root, b);
            QCOMPARE(locked(), (QStringList{"ag0:7", "5"}));
            // Turning the old primary off and on keeps its position, and with it the id.
            QCoro::waitFor(PlaylistManager::setEnabled(a.id, false));
            QVERIFY(runOutcome(root.onPlaylistChanged(b)).value);
            QCoro::waitFor(PlaylistManager::setEnabled(a.id, true));
            QVERIFY(runOutcome(root.onPlaylistChanged(b)).value);
            QCOMPARE(locked(), (QStringList{"ag0:7", "5"}));
        }
        // A new process knows the catalogue the list was kept for from the store alone.
        {
            IPTVAppState root(StartupSteps{}, nullptr);
            makePrimary(root, c);
            QCOMPARE(locked(), (QStringList{"ag0:7", "ag1:5"}));
        }
        QCoro::waitFor(PlaylistManager::remove(a.id)); // B and C move up one position
        {
            IPTVAppState root(StartupSteps{}, nullptr);
            makePrimary(root, c);
            QCOMPARE(locked(), QStringList{QStringLiteral("ag0:5")});
        }
        // The lock hides what it hid before, now under the new ids.
        QCOMPARE(ParentalService::hiddenCategories(false), QStringList{QStringLiteral("ag0:5")});
    }
};

QTEST_MAIN(TestLockNamespace)
#include "tst_lock_namespace.moc"
