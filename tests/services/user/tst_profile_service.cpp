/*
 * Checks ProfileService: the stored list of up to five profiles, the active profile, and the key
 * prefix that keeps one profile's data apart from another's. Each test starts with a new TestHome
 * and then ProfileService::init(), which takes up the active id from the preferences. Tests change
 * profiles through the service, or write Preferences directly and call the service to see how it
 * copes with stale, damaged or incomplete data. Answers of false, such as for a full list, are
 * told apart from errors, which leave the stored data unchanged.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/user/profile_service.h"

#include "test_home.h"
#include "wait_task.h"

#include <QtTest>

namespace {
// For calls that must succeed: an error or a timeout ends the whole program through qFatal. Tests
// that expect an error read it from runOutcome() instead.
template <typename T>
typename TaskOutcome<T>::Value ok(TaskOutcome<T> outcome)
{
    if (!outcome.done || !outcome.value)
        qFatal("operation failed: %s", qPrintable(outcome.done ? outcome.error : QStringLiteral("timed out")));
    return *outcome.value;
}

// Everything follows from the id, so a test can build the expected profile again, as addUpToFive()
// does for p1. The avatar lies outside ASCII and so also tests the text encoding.
Profile profile(const QString& id)
{
    Profile p;
    p.id = id;
    p.name = id.toUpper();
    p.avatar = QStringLiteral("\U0001F431");
    return p;
}

// The raw file, for showing that refused operations did not change a single byte of it.
QByteArray fileBytes()
{
    QFile f(Preferences::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the stored order, which matters because the first profile is the fallback when the active
// one is gone.
QStringList ids()
{
    QStringList out;
    for (const Profile& p : ok(runOutcome(ProfileService::getProfiles())))
        out.append(p.id);
    return out;
}
} // namespace

class TestProfileService : public QObject {
    Q_OBJECT
    std::optional<TestHome> home_;

private Q_SLOTS:
    void init()
    {
        home_.emplace();
        // Must follow the new home, since it reads the active id from the preferences in use at
        // that moment.
        ok(runOutcome(ProfileService::init()));
    }
    void cleanup() { home_.reset(); }

    void freshInstall()
    {
        QCOMPARE(ProfileService::activeProfileId(), QStringLiteral("default"));
        const auto list = ok(runOutcome(ProfileService::getProfiles()));
        QCOMPARE(list, QList<Profile>{Profile::defaultProfile()});
        QCOMPARE(list.first().avatar, QString::fromUtf8("\xF0\x9F\x91\xA4"));
        QCOMPARE(ok(runOutcome(ProfileService::getActiveProfile())), Profile::defaultProfile());
        QCOMPARE(ProfileService::key(QStringLiteral("favorites")), QStringLiteral("default_favorites"));
        // The default profile is supplied by the code and not stored: looking at it must not write
        // either key.
        QVERIFY(!Preferences::contains(pref::kProfiles));
        QVERIFY(!Preferences::contains(pref::kActiveProfile));
    }

    void addUpToFive()
    {
        // Four are added to the default profile, which counts towards the limit of five.
        for (const char* id : {"p1", "p2", "p3", "p4"})
            QVERIFY(ok(runOutcome(ProfileService::addProfile(profile(QString::fromLatin1(id))))));
        const QStringList stored = *Preferences::getStringList(pref::kProfiles);
        const char* first = R"({"id":"default","name":"Default","avatar":"👤","isKid":false})";
        // The first add also writes out the default profile, which until then was only implied,
        // and puts it at the front.
        QCOMPARE(stored.first(), QString::fromUtf8(first));
        QVERIFY(!ok(runOutcome(ProfileService::addProfile(profile(QStringLiteral("p5"))))));
        // The sixth profile is answered with false and the stored list stays the same.
        QCOMPARE(*Preferences::getStringList(pref::kProfiles), stored);
        QCOMPARE(ids(), QStringList({"default", "p1", "p2", "p3", "p4"}));
        QCOMPARE(ok(runOutcome(ProfileService::getProfiles()))[1], profile(QStringLiteral("p1")));
    }

    void switchingChangesTheKeysAtOnce()
    {
        ok(runOutcome(ProfileService::addProfile(profile(QStringLiteral("p1")))));
        auto switching = startTask(ProfileService::setActive(QStringLiteral("p1")));
        // Checked before the task is awaited: the prefix must change as soon as the switch starts,
        // or data saved in the meantime would go to the old profile.
        QCOMPARE(ProfileService::key(QStringLiteral("watch_history")), QStringLiteral("p1_watch_history"));
        QTRY_VERIFY(switching->done);
        QCOMPARE(*Preferences::getString(pref::kActiveProfile), QStringLiteral("p1"));
        ok(runOutcome(ProfileService::setActive(QStringLiteral("default"))));
        // Reads the active id again from the preferences, so the result shows what was stored and
        // not only what was held in memory.
        ok(runOutcome(ProfileService::init()));
        QCOMPARE(ProfileService::activeProfileId(), QStringLiteral("default"));
    }

    void deleteProfile_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("activeAfter");
        // With p1 deleted while active, the first profile left, default, takes over.
        QTest::newRow("active one") << QStringList{"p1", "p2"} << "p1"
                                    << "p1" << true << QStringList{"default", "p2"} << "default";
        // The default profile has no special protection: it can go as long as another one is left,
        // and p1 then becomes active.
        QTest::newRow("default while active") << QStringList{"p1"} << "default"
                                              << "default" << true << QStringList{"p1"} << "p1";
        QTest::newRow("inactive one") << QStringList{"p1", "p2"} << "p2"
                                      << "p1" << true << QStringList{"default", "p2"} << "p2";
        // Deleting an id that does not exist counts as success and changes nothing.
        QTest::newRow("unknown id") << QStringList{"p1"} << "p1"
                                    << "zz" << true << QStringList{"default", "p1"} << "p1";
        // The only case answered with false: the last profile cannot be deleted.
        QTest::newRow("the only profile") << QStringList{} << "default"
                                          << "default" << false << QStringList{"default"} << "default";
    }
    void deleteProfile()
    {
        QFETCH(QStringList, added);
        QFETCH(QString, active);
        QFETCH(QString, deleted);
        QFETCH(bool, answer);
        QFETCH(QStringList, left);
        QFETCH(QString, activeAfter);
        for (const QString& id : added)
            ok(runOutcome(ProfileService::addProfile(profile(id))));
        ok(runOutcome(ProfileService::setActive(active)));
        // Plants data under the prefix of the profile to be deleted, to check at the end that
        // deleting the profile leaves it there.
        Preferences::setString(deleted + QStringLiteral("_favorites"), QStringLiteral("[]"));
        QCOMPARE(ok(runOutcome(ProfileService::deleteProfile(deleted))), answer);
        QCOMPARE(ids(), left);
        QCOMPARE(ProfileService::activeProfileId(), activeAfter);
        // The id held by the service and the profile looked up from the list must agree after the
        // deletion.
        QCOMPARE(ok(runOutcome(ProfileService::getActiveProfile())).id, activeAfter);
        QVERIFY(Preferences::contains(deleted + QStringLiteral("_favorites"))); // carried by backups
    }

    void staleActiveIdFallsBackToTheFirst()
    {
        // Names a profile that is not in the list; the service takes it up only with the next
        // init().
        Preferences::setString(pref::kActiveProfile, QStringLiteral("gone"));
        ok(runOutcome(ProfileService::init()));
        QCOMPARE(ok(runOutcome(ProfileService::getActiveProfile())).id, QStringLiteral("default"));
        // The fallback covers the returned profile only. The active id is still "gone", so keys
        // keep that prefix while getActiveProfile() returns default.
        QCOMPARE(ProfileService::key(QStringLiteral("favorites")), QStringLiteral("gone_favorites"));
    }

    void unreadableEntryFails_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("error");
        QTest::newRow("not json") << "{"
                                  << "Profile: a stored profile is not valid JSON";
        const char* wrong = R"({"id":"k","isKid":"yes"})";
        const char* why = R"(Profile: "isKid" must be true or false, not a string)";
        QTest::newRow("wrong type") << wrong << why;
    }
    void unreadableEntryFails()
    {
        QFETCH(QString, entry);
        QFETCH(QString, error);
        // A good entry comes first, so the error shows that one unreadable entry fails the whole
        // read and is not skipped.
        Preferences::setStringList(pref::kProfiles,
                                   {QString::fromStdString(Profile::defaultProfile().toJson().dump()), entry});
        QCOMPARE(runOutcome(ProfileService::getProfiles()).error, error);
        QCOMPARE(runOutcome(ProfileService::addProfile(profile(QStringLiteral("p1")))).error, error);
        // The add must fail before it writes: still the two planted entries, the unreadable one
        // included.
        QCOMPARE(Preferences::getStringList(pref::kProfiles)->size(), 2);
    }

    void listOfAnotherTypeIsRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("[]"));
        QTest::newRow("number") << QVariant(qint64(3));
        QTest::newRow("bool") << QVariant(true);
    }
    void listOfAnotherTypeIsRefused()
    {
        QFETCH(QVariant, value);
        const QString key = pref::kProfiles;
        // Each type needs its own setter, so the row's value is stored as a text, a bool or a
        // number under the key that should hold a list.
        if (value.typeId() == QMetaType::QString)
            Preferences::setString(key, value.toString());
        else if (value.typeId() == QMetaType::Bool)
            Preferences::setBool(key, value.toBool());
        else
            Preferences::setInt(key, value.toLongLong());
        const QByteArray before = fileBytes();
        QVERIFY(!runOutcome(ProfileService::getProfiles()).error.isEmpty());
        QVERIFY(!runOutcome(ProfileService::addProfile(profile(QStringLiteral("p1")))).error.isEmpty());
        // Must be an error and not the answer false, which would mean that this is the last
        // profile.
        QVERIFY(!runOutcome(ProfileService::deleteProfile(QStringLiteral("default"))).error.isEmpty());
        QVERIFY(ProfileService::activeIsKid()); // unreadable profiles keep the lock strict
        QCOMPARE(fileBytes(), before);
    }

    // Ids issued in one millisecond, or under a clock set back, stay apart.
    void idsNeverCollide()
    {
        // Holds the time still, so all ids in this test start from the same millisecond.
        Clock::setManual(QDateTime::fromMSecsSinceEpoch(1700000000000));
        const Profile old = profile(QStringLiteral("profile_1700000000000"));
        // Takes the id ending in 000, which the service would otherwise issue first.
        QVERIFY(ok(runOutcome(ProfileService::addProfile(old))));
        const Profile first = profile(ProfileService::generateId());
        const Profile second = profile(ProfileService::generateId());
        Clock::reset();
        QCOMPARE(first.id, QStringLiteral("profile_1700000000001"));
        // The first new id is not stored when the second is asked for, so the service must also
        // avoid ids it has merely handed out.
        QCOMPARE(second.id, QStringLiteral("profile_1700000000002"));
        QVERIFY(ok(runOutcome(ProfileService::addProfile(first))));
        QVERIFY(ok(runOutcome(ProfileService::addProfile(second))));
        QVERIFY(ok(runOutcome(ProfileService::deleteProfile(first.id))));
        // Deleting by id removes exactly one profile, which holds only if the three ids differ.
        QCOMPARE(ids(), QStringList({"default", old.id, second.id}));
    }

    void missingFieldsTakeTheirDefaults()
    {
        // The first entry has no fields at all, the second only an id and the kids flag.
        Preferences::setStringList(pref::kProfiles,
                                   {QStringLiteral("{}"), QStringLiteral("{\"id\":\"k\",\"isKid\":true}")});
        const auto list = ok(runOutcome(ProfileService::getProfiles()));
        // An empty object equals the default profile in every field compared, the id included.
        QCOMPARE(list[0], Profile::defaultProfile());
        QCOMPARE(list[1].name, QStringLiteral("Default"));
        // The given flag is kept while the missing name is filled in.
        QVERIFY(list[1].isKid);
    }
};

QTEST_GUILESS_MAIN(TestProfileService)
#include "tst_profile_service.moc"
