/*
 * Checks the PIN, the category lock and the access rules of ParentalService, and the stored PIN
 * format of pin_hash beneath it. Service calls return tasks that waitTask() runs to their result,
 * while Preferences is read and written directly to see or plant what is stored. A TestHome is
 * built before each test function and each data row and dropped after it, so every case sets up
 * its own PIN, list and switch. The data-driven tests run once per row of the matching _data()
 * function.
 */
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/user/parental_service.h"
#include "services/user/pin_hash.h"
#include "test_home.h"
#include "wait_task.h"

#include <QFile>
#include <QtTest>

#include <memory>

// QFETCH and addColumn carry values in a QVariant, which needs the enum registered as a metatype.
Q_DECLARE_METATYPE(ParentalAccess)

namespace {

// Reads the preferences file from disk, so a check sees the bytes written there and not a value
// handed back by Preferences.
QByteArray fileBytes()
{
    QFile f(Preferences::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool verify(const QString& pin) { return waitTask(ParentalService::verifyPin(pin)); }
} // namespace

class TestParental : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home_;

private Q_SLOTS:
    void init() { home_ = std::make_unique<TestHome>(); }
    void cleanup() { home_.reset(); }

    void pinIsStoredHashedAndSalted()
    {
        QVERIFY(!waitTask(ParentalService::hasPin()));
        QVERIFY(!verify(QStringLiteral("0000")));
        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        // Kept for the end of the test, where the same PIN is set again and must give a different
        // text.
        const QString first = *Preferences::getString(pref::kParentalPin);
        QVERIFY(first.startsWith(QStringLiteral("pbkdf2-sha256$310000$")));
        QVERIFY(!fileBytes().contains("2580"));
        QVERIFY(waitTask(ParentalService::hasPin()));
        QVERIFY(waitTask(ParentalService::isEnabled()));
        QVERIFY(verify(QStringLiteral("2580")));
        QVERIFY(!verify(QStringLiteral("2581")));
        // A correct beginning of the PIN is not enough, and neither is a null string.
        QVERIFY(!verify(QStringLiteral("258")));
        QVERIFY(!verify(QString()));
        waitTask(ParentalService::setPin(QStringLiteral("2580")));
        QVERIFY(*Preferences::getString(pref::kParentalPin) != first); // a fresh salt each time
    }

    void removePinSwitchesOffAndKeepsTheList()
    {
        waitTask(ParentalService::setPin(QStringLiteral("1111")));
        waitTask(ParentalService::lockCategory(QStringLiteral("12")));
        waitTask(ParentalService::removePin());
        QVERIFY(!Preferences::contains(pref::kParentalPin));
        QVERIFY(!waitTask(ParentalService::isEnabled()));
        QVERIFY(!verify(QStringLiteral("1111")));
        // The list outlives the PIN: category 12 is still stored although the lock is now off.
        QCOMPARE(waitTask(ParentalService::getLockedCategories()), QStringList{QStringLiteral("12")});
    }

    void legacyPlainPinVerifiesOnceThenIsHashed()
    {
        // Written past setPin(), which would hash it, to plant a PIN in plain form.
        QVERIFY(Preferences::setString(pref::kParentalPin, QStringLiteral("4321")));
        QVERIFY(!verify(QStringLiteral("1234")));
        QCOMPARE(*Preferences::getString(pref::kParentalPin), QStringLiteral("4321")); // a wrong try changes nothing
        QVERIFY(verify(QStringLiteral("4321")));
        const QString stored = *Preferences::getString(pref::kParentalPin);
        QVERIFY(pin_hash::isHashed(stored));
        QVERIFY(verify(QStringLiteral("4321")));
        // Hashing again would draw a new salt and change the text, so equality shows the second
        // success left the hash alone.
        QCOMPARE(*Preferences::getString(pref::kParentalPin), stored);
    }

    void damagedHashNeverMatches_data()
    {
        QTest::addColumn<QString>("stored");
        // The 1000 given here ends up as the "$1000$" part that the "no iterations" row replaces
        // with "$0$".
        const QString good = pin_hash::hash(QStringLiteral("1234"), 1000);
        QString flipped = good;
        // Swaps one character near the end for A, or for B if it is A already, so the text surely
        // differs while its length and its parts stay the same.
        flipped[flipped.size() - 3] =
            flipped[flipped.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::newRow("hash changed") << flipped;
        QTest::newRow("no iterations") << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$0$"));
        QTest::newRow("parts missing") << QStringLiteral("pbkdf2-sha256$1000$");
        QTest::newRow("empty salt") << QStringLiteral("pbkdf2-sha256$1000$$AAAA");
    }
    void damagedHashNeverMatches()
    {
        QFETCH(QString, stored);
        QVERIFY(!pin_hash::matches(QStringLiteral("1234"), stored));
        // The counterpart with an intact hash: the same PIN matches, so the refusal above comes
        // from the damage.
        QVERIFY(pin_hash::matches(QStringLiteral("1234"), pin_hash::hash(QStringLiteral("1234"), 1000)));
    }

    void lockedList()
    {
        waitTask(ParentalService::lockCategory(QStringLiteral("7")));
        waitTask(ParentalService::lockCategory(QStringLiteral("3")));
        waitTask(ParentalService::lockCategory(QStringLiteral("7")));
        waitTask(ParentalService::lockCategory(QStringLiteral("__all__")));
        // Four calls leave two entries: the second "7" is dropped, "__all__" is not taken in, and
        // the order is that of locking, not sorted.
        QCOMPARE(waitTask(ParentalService::getLockedCategories()),
                 (QStringList{QStringLiteral("7"), QStringLiteral("3")}));
        QVERIFY(!waitTask(ParentalService::isCategoryLocked(QStringLiteral("7")))); // the lock is off
        // The switch works with no PIN set, as this test never calls setPin().
        waitTask(ParentalService::setEnabled(true));
        QVERIFY(waitTask(ParentalService::isCategoryLocked(QStringLiteral("7"))));
        waitTask(ParentalService::unlockCategory(QStringLiteral("7")));
        waitTask(ParentalService::unlockCategory(QStringLiteral("missing")));
        QCOMPARE(waitTask(ParentalService::getLockedCategories()), QStringList{QStringLiteral("3")});
    }

    void access_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<ParentalAccess>("access");
        QTest::addColumn<bool>("hiddenFromLists");
        using A = ParentalAccess;
        QTest::newRow("off, locked, adult") << false << "L" << false << A::allowed << false;
        // For a kids profile a category on the list is refused even with the lock off; for an
        // adult the same row gives allowed.
        QTest::newRow("off, locked, kids") << false << "L" << true << A::refusedForKids << true;
        QTest::newRow("on, locked, adult") << true << "L" << false << A::needsPin << true;
        QTest::newRow("on, locked, kids") << true << "L" << true << A::refusedForKids << true;
        QTest::newRow("on, open, adult") << true << "O" << false << A::allowed << false;
        QTest::newRow("on, open, kids") << true << "O" << true << A::allowed << false;
        QTest::newRow("all, kids") << true << "__all__" << true << A::allowed << false;
        QTest::newRow("favourites, adult") << true << "__favorites__" << false << A::allowed << false;
    }
    void access()
    {
        QFETCH(bool, lockOn);
        QFETCH(QString, id);
        QFETCH(bool, kids);
        QFETCH(ParentalAccess, access);
        QFETCH(bool, hiddenFromLists);
        waitTask(ParentalService::lockCategory(QStringLiteral("L")));
        waitTask(ParentalService::setEnabled(lockOn));
        QCOMPARE(waitTask(ParentalService::accessFor(id, kids)), access);
        // hiddenCategories() answers directly, not through a task, so it must already reflect the
        // two changes awaited above.
        QCOMPARE(ParentalService::hiddenCategories(kids).contains(id), hiddenFromLists);
    }
};

QTEST_GUILESS_MAIN(TestParental)
#include "tst_parental.moc"
