/*
 * Exercises the family section from two sides: actions go through SettingsFamily, and their effect
 * is then read both from the section and from ProfileService or ParentalService. Input that is
 * refused gives no error from actionError, so refusals are recognised by a signal that did not
 * fire, a store that did not change, or the snack text. Where a test needs a PIN to exist already,
 * it sets it through the service before the screen state is built and loaded, so that the section
 * starts with it.
 */
#include "settings_fixture.h"

#include "services/user/profile_service.h"

#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// Asks the service and not the section, so a stale section cannot hide a wrong store. A failed
// call reads as an empty list here, so an empty result alone does not prove that nothing is
// locked.
QStringList locked() { return runOutcome(ParentalService::getLockedCategories()).value.value_or(QStringList()); }
// Reads the store in the same way; a failed call counts as 0 profiles.
qsizetype storedProfiles() { return runOutcome(ProfileService::getProfiles()).value.value_or(QList<Profile>()).size(); }

} // namespace

// The family section: profiles, the PIN, the lock and the locked categories, against the real
// stores.
class TestSettingsFamily : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    void profiles()
    {
        SettingsScreenState s;
        SettingsFamily& family = *s.family();
        s.initState();
        loaded(s);
        QSignalSpy created(&family, &SettingsFamily::profileCreated);
        // Compared after the blank name, which must store nothing and send no profileCreated.
        const qsizetype before = storedProfiles();
        QCOMPARE(actionError(family, &SettingsFamily::createProfile, QStringLiteral("   "), QString(), false),
                 QString());
        QCOMPARE(created.size(), 0);
        QCOMPARE(storedProfiles(), before);
        // The blanks around the name are trimmed before it is stored, as the check for "Kid"
        // shows.
        QCOMPARE(actionError(family, &SettingsFamily::createProfile, QStringLiteral(" Kid "),
                             QStringLiteral("\U0001F431"), true),
                 QString());
        QCOMPARE(created.size(), 1);
        QTRY_COMPARE(family.profiles().size(), 2); // the default one is stored beside it
        QCOMPARE(family.profiles()[1].name, QStringLiteral("Kid"));
        QVERIFY(family.profiles()[1].isKid);
        QCOMPARE(ProfileService::activeProfileId(), QStringLiteral("default"));
        // Kid was the first signal, so the count runs 2, 3, 4 for i = 0, 1, 2. With the default
        // profile and Kid, the three new ones make five.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(
                actionError(family, &SettingsFamily::createProfile, QStringLiteral("P%1").arg(i), QString(), false),
                QString());
            QCOMPARE(created.size(), 2 + i);
        }
        QTRY_COMPARE(family.profiles().size(), 5);
        // Five profiles is the limit. The sixth is turned down without an error: the signal count
        // stays at 4 and the store at 5.
        QCOMPARE(actionError(family, &SettingsFamily::createProfile, QStringLiteral("Sixth"), QString(), false),
                 QString());
        QCOMPARE(created.size(), 4);
        QCOMPARE(storedProfiles(), 5);
        QTRY_VERIFY(!family.canAddProfile());

        // Answer 0 cancels the deletion and 1 confirms it.
        ScriptedDialogs dialogs({0, 1});
        // A copy, so the id stays usable when the deletion changes the section's list.
        const Profile kid = family.profiles()[1];
        QCOMPARE(actionError(family, &SettingsFamily::deleteProfile, kid.id), QString()); // cancelled
        QCOMPARE(family.profiles().size(), 5);
        QCOMPARE(actionError(family, &SettingsFamily::deleteProfile, kid.id), QString());
        QVERIFY(
            dialogs.opened[1].value(QStringLiteral("text")).toString().startsWith(QLatin1String("Delete \"Kid\"?")));
        QCOMPARE(family.profiles().size(), 4);
    }

    // The column current matters only when a PIN is changed, saved tells whether the new PIN must
    // be accepted, and an empty message means that no snack is expected.
    void savePin_data()
    {
        QTest::addColumn<bool>("isChange");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("first") << false << ""
                               << "4321"
                               << "4321" << true << "PIN set successfully";
        // Three characters are too few and four are enough. This is the one refusal in the table
        // that shows no snack.
        QTest::newRow("three characters") << false << ""
                                          << "432"
                                          << "432" << false << "";
        QTest::newRow("not matching") << false << ""
                                      << "4321"
                                      << "4322" << false << "PINs do not match";
        // A PIN may contain letters.
        QTest::newRow("change") << true << "1111"
                                << "ab12"
                                << "ab12" << true << "PIN set successfully";
        QTest::newRow("wrong current") << true << "9999"
                                       << "4321"
                                       << "4321" << false << "Incorrect current PIN";
    }

    void savePin()
    {
        QFETCH(bool, isChange);
        QFETCH(QString, current);
        QFETCH(QString, pin);
        QFETCH(QString, confirm);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        // Setting a PIN also switches the lock on, so it is switched off again here. The check at
        // the end then proves that savePin itself turned it on.
        if (isChange) {
            QCoro::waitFor(ParentalService::setPin(QStringLiteral("1111")));
            QCoro::waitFor(ParentalService::setEnabled(false));
        }
        SettingsScreenState s;
        SettingsFamily& family = *s.family();
        s.initState();
        loaded(s);
        QSignalSpy closed(&family, &SettingsFamily::pinSaved);
        QCOMPARE(actionError(family, &SettingsFamily::savePin, isChange, current, pin, confirm), QString());
        QCOMPARE(closed.size(), saved ? 1 : 0);
        // A refused change leaves the old PIN in place, so "wrong current" still has one, while a
        // refused first PIN leaves none.
        QCOMPARE(family.hasPin(), saved || isChange);
        QCOMPARE(snack(), message);
        // The new PIN must verify exactly when it was saved. In the refused change, "1111" has to
        // go on working as well.
        QCOMPARE(QCoro::waitFor(ParentalService::verifyPin(pin)), saved);
        if (isChange && !saved)
            QVERIFY(QCoro::waitFor(ParentalService::verifyPin(QStringLiteral("1111"))));
        if (saved)
            QVERIFY(family.hasPin() && family.parentalEnabled()); // setting a PIN switches the lock on
    }

    void lockSwitchAndList()
    {
        // No separate call to enable the lock is needed: setPin alone gives the enabled state
        // checked below.
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        SettingsScreenState s;
        SettingsFamily& family = *s.family();
        s.initState();
        loaded(s);
        QVERIFY(family.parentalEnabled());
        // Off asks for the PIN: Cancel, then a wrong one, leave it on.
        ScriptedDialogs dialogs({false, QStringLiteral("0000"), QStringLiteral("1234")});
        // Each attempt to switch off takes one answer: false is Cancel, "0000" is the wrong PIN
        // and "1234" the right one. After the first two, both the section and the service must
        // still say on.
        QCOMPARE(actionError(family, &SettingsFamily::toggleParental), QString());
        QCOMPARE(actionError(family, &SettingsFamily::toggleParental), QString());
        QVERIFY(family.parentalEnabled() && QCoro::waitFor(ParentalService::isEnabled()));
        QCOMPARE(actionError(family, &SettingsFamily::toggleParental), QString());
        QVERIFY(!family.parentalEnabled() && !QCoro::waitFor(ParentalService::isEnabled()));
        QCOMPARE(dialogs.opened.size(), 3);
        // The number of opened dialogs stays at 3, which proves that switching on asked nothing.
        QCOMPARE(actionError(family, &SettingsFamily::toggleParental), QString()); // on needs no PIN
        QCOMPARE(dialogs.opened.size(), 3);
        QVERIFY(family.parentalEnabled());

        // Three calls leave one entry: " 12 " is trimmed to "12", the second "12" is a duplicate,
        // and the blank one is ignored.
        QCOMPARE(actionError(family, &SettingsFamily::lockCategory, QStringLiteral(" 12 ")), QString());
        QCOMPARE(actionError(family, &SettingsFamily::lockCategory, QStringLiteral("12")), QString());
        QCOMPARE(actionError(family, &SettingsFamily::lockCategory, QStringLiteral("  ")), QString());
        QCOMPARE(locked(), QStringList{QStringLiteral("12")});
        QCOMPARE(family.lockedText(), QStringLiteral("1 locked"));

        // Removing the PIN keeps the list; a wrong PIN keeps everything.
        QSignalSpy removed(&family, &SettingsFamily::pinRemoved);
        QCOMPARE(actionError(family, &SettingsFamily::removePin, QStringLiteral("4321")), QString());
        QCOMPARE(removed.size(), 0);
        QCOMPARE(snack(), QStringLiteral("Incorrect PIN"));
        QVERIFY(family.hasPin());
        // Resets the host between the two attempts, so the next snack is not confused with the one
        // for the wrong PIN.
        UiHost::resetForTests();
        QCOMPARE(actionError(family, &SettingsFamily::removePin, QStringLiteral("1234")), QString());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(snack(), QStringLiteral("PIN removed. Parental controls disabled."));
        QVERIFY(!family.hasPin() && !family.parentalEnabled());
        QCOMPARE(locked(), QStringList{QStringLiteral("12")});
        // Unlocking a category works with no PIN set, and the list that outlived the PIN becomes
        // empty.
        QCOMPARE(actionError(family, &SettingsFamily::unlockCategory, QStringLiteral("12")), QString());
        QCOMPARE(family.lockedText(), QStringLiteral("0 locked"));
    }
};

QTEST_MAIN(TestSettingsFamily)
#include "tst_family.moc"
