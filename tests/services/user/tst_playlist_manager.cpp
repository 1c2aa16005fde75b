/*
 * Checks how PlaylistManager stores, changes and repairs the playlist list, and how it splits each
 * record between the preferences, which hold an empty password, and the keyring, which holds the
 * real one. Most cases write a list in a short notation such as "a*,b-", run an operation and
 * compare the list read back in the same notation. Others write raw JSON into Preferences to plant
 * old or damaged data. Overlapping calls are started without waiting for each other, and a failing
 * keyring is tried in a child process that runs this same program.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "platform/credential_store.h"
#include "services/user/playlist_manager.h"

#include "test_home.h"
#include "wait_task.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// "a*" is pl_a active, "b-" pl_b disabled; each has the password "pw_<letter>".
PlaylistConfig playlist(const QString& letter, bool active = false, bool enabled = true)
{
    PlaylistConfig p;
    p.id = QStringLiteral("pl_") + letter;
    p.name = letter.toUpper();
    p.config = XtreamConfig{p.name, QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("user"),
                            QStringLiteral("pw_") + letter};
    p.isActive = active;
    p.enabled = enabled;
    return p;
}

// Turns the short notation into playlists: "a*,b-" gives pl_a active and enabled, then pl_b
// inactive and disabled. Empty parts are skipped, so "" gives an empty list and not one nameless
// playlist.
QList<PlaylistConfig> parse(const QString& state)
{
    QList<PlaylistConfig> list;
    for (QString s : state.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const bool active = s.contains(QLatin1Char('*'));
        const bool enabled = !s.contains(QLatin1Char('-'));
        // The marks must go before playlist() is called, or they would become part of the id, the
        // name and the password.
        s.remove(QLatin1Char('*')).remove(QLatin1Char('-'));
        list.append(playlist(s, active, enabled));
    }
    return list;
}

// The reverse of parse(): mid(3) cuts "pl_" off the id. The star comes before the dash, so an
// active but disabled pl_c reads "c*-", and expected texts must be written in that order.
QString describe(const QList<PlaylistConfig>& list)
{
    QStringList out;
    for (const auto& p : list)
        out.append(p.id.mid(3) + (p.isActive ? QStringLiteral("*") : QString()) +
                   (p.enabled ? QString() : QStringLiteral("-")));
    return out.join(QLatin1Char(','));
}

// A missing key and an empty stored text both come out as "".
QString storedText() { return Preferences::getString(pref::kPlaylists).value_or(QString()); }
// Json::parse throws on an empty text, so a list must have been stored before this is called. The
// ordered type keeps the keys in their stored order when a test writes the result back.
Json storedJson() { return Json::parse(storedText().toStdString()); }

// Unwraps a result that must succeed. qFatal ends the whole test program, so a case that expects
// an error has to look at the TaskOutcome from runOutcome() itself.
template <typename T>
typename TaskOutcome<T>::Value ok(TaskOutcome<T> outcome)
{
    if (!outcome.done || !outcome.value)
        qFatal("operation failed: %s", qPrintable(outcome.done ? outcome.error : QStringLiteral("timed out")));
    return *outcome.value;
}

// This is more than a look at the data: a read through the service also moves a plain password
// into the keyring. Use storedText() to see the stored form without that step.
QList<PlaylistConfig> all() { return ok(runOutcome(PlaylistManager::getAll())); }
// Two layers of absence: a failed keyring read stops in ok(), while nullopt means the read worked
// and found no entry.
std::optional<QString> secret(const QString& id) { return ok(runOutcome(CredentialStore::read(id))); }
} // namespace

class TestPlaylistManager : public QObject {
    Q_OBJECT

    std::optional<TestHome> home_;

    // Goes through saveAll(), so the passwords reach the keyring the way the service puts them
    // there. Tests for old or damaged data write to Preferences instead.
    void store(const QString& state) { QVERIFY(runOutcome(PlaylistManager::saveAll(parse(state))).value); }

    // Every stored record has "" for its password, and the keyring holds each one.
    void checkPasswordsKept()
    {
        for (const Json& record : storedJson())
            QCOMPARE(record["config"]["password"], "");
        for (const auto& p : all()) {
            // Relies on the naming in playlist(): pl_b must have pw_b. A test that gives a
            // playlist another password has to check it by itself.
            QCOMPARE(p.config.password, QStringLiteral("pw_") + p.id.mid(3));
            QCOMPARE(secret(p.id), p.config.password);
        }
    }

private Q_SLOTS:
    void init()
    {
        home_.emplace();
        // Entries of one run stay apart from any other run on the same keyring.
        CredentialStore::setServiceName(QStringLiteral("QuendalTest-") + QUuid::createUuid().toString());
    }
    void cleanup() { home_.reset(); }

    // Each row gives the list before, one operation with its id letter, the list after, and the
    // answer. Operations whose result is not examined leave the answer empty, and getActive gives
    // a letter or "none".
    void operations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("answer");
        QTest::newRow("setActive another") << "a*,b,c"
                                           << "setActive"
                                           << "b"
                                           << "a,b*,c"
                                           << "";
        // An unknown id still clears the active flag of the others: "a*,b" becomes "a,b", with no
        // playlist active.
        QTest::newRow("setActive unknown id") << "a*,b"
                                              << "setActive"
                                              << "z"
                                              << "a,b"
                                              << "";
        QTest::newRow("setEnabled off") << "a*,b"
                                        << "setEnabled"
                                        << "b"
                                        << "a*,b-"
                                        << "";
        QTest::newRow("setEnabled unknown id") << "a*,b-"
                                               << "setEnabled"
                                               << "z"
                                               << "a*,b-"
                                               << "";
        // The playlist passed in has isActive false, yet it comes back as "d*", because the first
        // playlist of an empty list is made active.
        QTest::newRow("add to empty is active") << ""
                                                << "add"
                                                << "d"
                                                << "d*"
                                                << "true";
        QTest::newRow("add keeps given flags") << "a*"
                                               << "add"
                                               << "d"
                                               << "a*,d"
                                               << "true";
        // Ten is the limit: with ten stored, the eleventh is answered with false and the list
        // stays as it was.
        QTest::newRow("add eleventh") << "a*,b,c,d,e,f,g,h,i,j"
                                      << "add"
                                      << "k"
                                      << "a*,b,c,d,e,f,g,h,i,j"
                                      << "false";
        // The test passes b as disabled, so the dash in the result shows that the given flags
        // replaced the stored ones.
        QTest::newRow("update") << "a*,b"
                                << "update"
                                << "b"
                                << "a*,b-"
                                << "";
        QTest::newRow("update unknown id") << "a*,b"
                                           << "update"
                                           << "z"
                                           << "a*,b"
                                           << "";
        // When the active playlist goes, the first one left takes over, here a and not the
        // neighbour c.
        QTest::newRow("remove active of three") << "a,b*,c"
                                                << "remove"
                                                << "b"
                                                << "a*,c"
                                                << "";
        QTest::newRow("remove inactive") << "a,b*,c"
                                         << "remove"
                                         << "a"
                                         << "b*,c"
                                         << "";
        QTest::newRow("remove unknown id") << "a*,b"
                                           << "remove"
                                           << "z"
                                           << "a*,b"
                                           << "";
        QTest::newRow("remove last") << "a*"
                                     << "remove"
                                     << "a"
                                     << ""
                                     << "";
        QTest::newRow("getActive") << "a,b*"
                                   << "getActive"
                                   << ""
                                   << "a,b*"
                                   << "b";
        // The repair is written back and not just returned: the list read afterwards is "a*,b".
        // That read does not add the star itself, as the "setActive unknown id" row reads back
        // "a,b".
        QTest::newRow("getActive repairs none active") << "a,b"
                                                       << "getActive"
                                                       << ""
                                                       << "a*,b"
                                                       << "a";
        QTest::newRow("getActive of empty") << ""
                                            << "getActive"
                                            << ""
                                            << ""
                                            << "none";
    }

    void operations()
    {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(QString, argument);
        QFETCH(QString, after);
        QFETCH(QString, answer);
        store(before);
        const QString id = QStringLiteral("pl_") + argument;
        // Stays null for operations without an answer, which compares equal to the empty text of
        // those rows.
        QString got;
        if (operation == QLatin1String("setActive")) {
            ok(runOutcome(PlaylistManager::setActive(id)));
        } else if (operation == QLatin1String("setEnabled")) {
            ok(runOutcome(PlaylistManager::setEnabled(id, false)));
        } else if (operation == QLatin1String("add")) {
            // add() reports a full list through its bool and not as an error, so ok() passes in
            // both cases.
            got = ok(runOutcome(PlaylistManager::add(playlist(argument)))) ? QStringLiteral("true")
                                                                           : QStringLiteral("false");
        } else if (operation == QLatin1String("update")) {
            ok(runOutcome(PlaylistManager::update(playlist(argument, false, false))));
        } else if (operation == QLatin1String("remove")) {
            ok(runOutcome(PlaylistManager::remove(id)));
            // The keyring entry must go along with the record, or the password would outlive its
            // playlist. For an unknown id there was no entry to begin with.
            QCOMPARE(secret(id), std::nullopt);
        } else if (operation == QLatin1String("getActive")) {
            const auto active = ok(runOutcome(PlaylistManager::getActive()));
            got = active ? active->id.mid(3) : QStringLiteral("none");
            if (active)
                QVERIFY(active->isActive);
        }
        QCOMPARE(got, answer);
        QCOMPARE(describe(all()), after);
        // Run after every operation, so the ones that have nothing to do with passwords must not
        // lose one or write one into the preferences either.
        checkPasswordsKept();
    }

    void storedFormKeepsKeyOrderAndNoPassword()
    {
        PlaylistConfig p = playlist(QStringLiteral("a"), true);
        // The 123 at the end shows that the time is kept to the millisecond.
        p.addedAt = QDateTime::fromMSecsSinceEpoch(1700000000123);
        QVERIFY(ok(runOutcome(PlaylistManager::add(p))));
        // Compared as text, so the order of the keys, the lack of spaces and the empty password
        // are all part of the stored format.
        const char* expected = R"([{"id":"pl_a","name":"A","config":{"name":"A","server":)"
                               R"("http://127.0.0.1:9/","username":"user","password":""},)"
                               R"("addedAt":1700000000123,"isActive":true,"enabled":true}])";
        QCOMPARE(storedText(), QString::fromUtf8(expected));
        // The stored text has no password, so full equality also shows that the read filled it in
        // from the keyring.
        QCOMPARE(all().first(), p);
    }

    void updateMovesANewPasswordToTheKeyring()
    {
        store(QStringLiteral("a*"));
        PlaylistConfig changed = playlist(QStringLiteral("a"), true);
        changed.config.password = QStringLiteral("changed");
        ok(runOutcome(PlaylistManager::update(changed)));
        QCOMPARE(secret(QStringLiteral("pl_a")), QStringLiteral("changed"));
        QCOMPARE(all().first().config.password, QStringLiteral("changed"));
        QVERIFY(!storedText().contains(QLatin1String("changed")));
    }

    void plainPasswordMovesToTheKeyringAtTheNextRead()
    {
        // A record as it may come from a restored backup: the password is in plain text, and
        // addedAt, isActive and enabled are missing, which must not make it unreadable.
        const char* restored = R"([{"id":"pl_r","name":"Restored","config":{"name":"R",)"
                               R"("server":"http://h/","username":"u","password":"plain"}}])";
        Preferences::setString(pref::kPlaylists, QString::fromUtf8(restored));
        const auto list = all();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().config.password, QStringLiteral("plain"));
        // No write was asked for; the read above has already replaced the stored password with "".
        QVERIFY(!storedText().contains(QLatin1String("plain")));
        QCOMPARE(storedJson()[0]["config"]["password"], "");
        QCOMPARE(secret(QStringLiteral("pl_r")), QStringLiteral("plain"));
        // A second read finds just the empty text in the preferences, so this password can come
        // only from the keyring.
        QCOMPARE(all().first().config.password, QStringLiteral("plain"));
    }

    void unreadableListReadsEmptyAndStays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "[{";
        const char* object = R"({"id":"pl_a"})";
        // Valid JSON of the wrong shape: a single record without the array around it.
        QTest::newRow("not an array") << object;
    }
    void unreadableListReadsEmptyAndStays()
    {
        QFETCH(QString, text);
        Preferences::setString(pref::kPlaylists, text);
        QVERIFY(all().isEmpty());
        QCOMPARE(ok(runOutcome(PlaylistManager::getActive())), std::nullopt);
        // Neither the read nor the repair in getActive() may write here, as saving the empty list
        // they see would wipe the user's data.
        QCOMPARE(storedText(), text);
    }

    // One bad record is skipped, kept where it is, and still holds its position.
    void malformedRecordInTheMiddle()
    {
        store(QStringLiteral("a*,c"));
        Json stored = storedJson();
        // Broken by its type: isActive is a text where a bool belongs.
        const char* badText = R"({"id":"pl_b","isActive":"yes"})";
        const Json bad = Json::parse(badText);
        // The stored order is now a at 0, the bad record at 1 and c at 2.
        stored.insert(stored.begin() + 1, bad);
        Preferences::setString(pref::kPlaylists, QString::fromStdString(stored.dump()));

        QCOMPARE(describe(all()), QStringLiteral("a*,c"));
        const auto positioned = ok(runOutcome(PlaylistManager::getAllWithPositions()));
        QCOMPARE(positioned.size(), 2);
        // A position counts stored records, not returned ones: c is second in the result but sits
        // at index 2, behind the bad record.
        QCOMPARE(positioned[1].position, 2);
        QCOMPARE(positioned[1].playlist.id, QStringLiteral("pl_c"));

        ok(runOutcome(PlaylistManager::setEnabled(QStringLiteral("pl_c"), false)));
        ok(runOutcome(PlaylistManager::remove(QStringLiteral("pl_a"))));
        // With a removed, c is the only readable playlist and becomes active although it was just
        // disabled. The bad record is not chosen.
        QCOMPARE(describe(all()), QStringLiteral("c*-"));
        // Two rewrites of the list kept the bad record with its content; it only moved up to index
        // 0 when a was removed.
        QCOMPARE(storedJson()[0], bad);
        QCOMPARE(ok(runOutcome(PlaylistManager::getAllWithPositions())).first().position, 1);
    }

    void idsNeverCollide()
    {
        // With the clock standing still, each generated id would come from the same millisecond
        // unless generateId() moves on by itself.
        Clock::setManual(QDateTime::fromMSecsSinceEpoch(1700000000000));
        store(QStringLiteral("a*"));
        // A playlist stored under the current millisecond already (a clock set back).
        PlaylistConfig old = playlist(QStringLiteral("x"));
        old.id = QStringLiteral("pl_1700000000000");
        QVERIFY(ok(runOutcome(PlaylistManager::add(old))));

        PlaylistConfig first = playlist(QStringLiteral("1"));
        first.id = PlaylistManager::generateId();
        PlaylistConfig second = playlist(QStringLiteral("2"));
        second.id = PlaylistManager::generateId();
        // The id ending in 000 is stored already, so the first free one ends in 001. The second
        // ends in 002 although the first is not stored yet, so issued ids count as taken too.
        QCOMPARE(first.id, QStringLiteral("pl_1700000000001"));
        QCOMPARE(second.id, QStringLiteral("pl_1700000000002"));

        // Both are started before either is awaited; if each worked from the same old list, the
        // later write would drop the other playlist.
        auto a = startTask(PlaylistManager::add(first));
        auto b = startTask(PlaylistManager::add(second));
        QTRY_VERIFY(a->done && b->done);
        QVERIFY(*a->value && *b->value);
        const auto list = all();
        // a, the old one and the two new ones. The new ones follow in the order in which they were
        // started, at indexes 2 and 3.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[2].config.password, QStringLiteral("pw_1"));
        QCOMPARE(list[3].config.password, QStringLiteral("pw_2"));
    }

    // A panel export's "/<user>/<password>/<id>" has nothing else to tell the log what to hide.
    void storedAccountsAreHiddenInTheLog()
    {
        PlaylistConfig p = playlist(QStringLiteral("q"));
        p.config.username = QStringLiteral("ann@x");
        // The slash and the space matter: in the address they appear as %2F and %20, so masking
        // must recognise the encoded form, not just the password as stored.
        p.config.password = QStringLiteral("s/3 cret");
        QVERIFY(ok(runOutcome(PlaylistManager::add(p))));
        QCOMPARE(all().size(), 1);
        // ann%40x and s%2F3%20cret each become ***, while the host and the last part, 42, stay
        // readable.
        QCOMPARE(AppLog::maskUrl(QStringLiteral("open http://cdn.example:8080/ann%40x/s%2F3%20cret/42")),
                 QStringLiteral("open http://cdn.example:8080/***/***/42"));
    }

    void overlappingChangesAreSerialised()
    {
        store(QStringLiteral("a*,b,c"));
        auto one = startTask(PlaylistManager::setEnabled(QStringLiteral("pl_b"), false));
        auto two = startTask(PlaylistManager::setEnabled(QStringLiteral("pl_c"), false));
        auto three = startTask(PlaylistManager::add(playlist(QStringLiteral("d"))));
        // Depends on the add() started just before. Run ahead of it, pl_d would be an unknown id
        // and the list would end with no active playlist.
        auto four = startTask(PlaylistManager::setActive(QStringLiteral("pl_d")));
        QTRY_VERIFY(one->done && two->done && three->done && four->done);
        QCOMPARE(describe(all()), QStringLiteral("a,b-,c-,d*"));
    }

    // A move happens only for a readable legacy record and an empty list. In the other rows the
    // answer is false and both sides stay as they were.
    void migrateFromLegacy_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("legacy"); // "<absent>" for none
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("name");
        const char* named = R"({"name":"Home","server":"http://h/","username":"u","password":"p"})";
        const char* unnamed = R"({"server":"http://h/","username":"u","password":"p"})";
        const char* wrongType = R"({"server":7})";
        QTest::newRow("no legacy record") << ""
                                          << "<absent>" << false << "";
        QTest::newRow("named account") << "" << named << true << "Home";
        QTest::newRow("account without a name") << "" << unnamed << true << "My IPTV";
        // Valid JSON, but the server is a number, so it cannot be turned into an account.
        QTest::newRow("unreadable record") << "" << wrongType << false << "";
        QTest::newRow("not json") << ""
                                  << "{" << false << "";
        QTest::newRow("list not empty") << "a*" << unnamed << false << "";
    }
    void migrateFromLegacy()
    {
        QFETCH(QString, before);
        QFETCH(QString, legacy);
        QFETCH(bool, moved);
        QFETCH(QString, name);
        const QString key = pref::kLegacyXtreamConfig;
        store(before);
        // The key must really be missing in the "<absent>" row; an empty text would be a record
        // that is there but unreadable.
        if (legacy != QLatin1String("<absent>"))
            Preferences::setString(key, legacy);
        QCOMPARE(ok(runOutcome(PlaylistManager::migrateFromLegacy())), moved);
        if (!moved) {
            // A record that was not moved must stay: the key exists exactly when the row wrote it.
            QCOMPARE(Preferences::contains(key), legacy != QLatin1String("<absent>"));
            QCOMPARE(describe(all()), before);
            return;
        }
        QVERIFY(!Preferences::contains(key));
        const auto list = all();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].name, name);
        QVERIFY(list[0].isActive && list[0].enabled);
        QVERIFY(list[0].id.startsWith(QLatin1String("pl_")));
        QCOMPARE(list[0].config.password, QStringLiteral("p"));
        QCOMPARE(secret(list[0].id), QStringLiteral("p"));
        // Searched with its quotes, since a bare p also occurs in "pl_" and in "password".
        QVERIFY(!storedText().contains(QLatin1String("\"p\"")));
    }

    // The keyring down (no session bus) in a child process: a read and then a write both fail
    // with the user's message, and the stored list stays byte for byte.
    void keyringDown()
    {
        store(QStringLiteral("a*,b"));
        // Gives the child a legacy record, so it can check that migration leaves it in place.
        const char* legacy = R"({"server":"http://h/"})";
        Preferences::setString(pref::kLegacyXtreamConfig, QString::fromUtf8(legacy));
        const QString before = storedText();
        QProcess child;
        // The child gets the parent's whole environment with one real change, the bus address,
        // which points at a socket that does not exist. The other two values tell it which data to
        // work on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        env.insert(QStringLiteral("QUENDAL_KEYRING_DOWN_PREFS"), Preferences::filePath());
        env.insert(QStringLiteral("QUENDAL_KEYRING_DOWN_SERVICE"), CredentialStore::serviceName());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The function name as argument makes QtTest run that one test in the child.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("keyringDownChild")});
        QVERIFY(child.waitForFinished(60000));
        // QtTest returns the number of failed tests, so 0 means the checks in the child passed.
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(storedText(), before);
        // Back in the parent the keyring still works, so the passwords can be compared as well as
        // the list.
        QCOMPARE(describe(all()), QStringLiteral("a*,b"));
        checkPasswordsKept();
    }

    void keyringDownChild()
    {
        // Also tells the two ways of running apart: in a normal run the variable is not set and
        // the test is skipped.
        const QString prefs = qEnvironmentVariable("QUENDAL_KEYRING_DOWN_PREFS");
        if (prefs.isEmpty())
            QSKIP("runs as the child of keyringDown");
        // init() has already run in the child and chosen a home and a service name of its own, so
        // both must be pointed at the parent's here, before the first read.
        Preferences::setFilePath(prefs);
        CredentialStore::setServiceName(qEnvironmentVariable("QUENDAL_KEYRING_DOWN_SERVICE"));
        const QString before = storedText();
        const QString message = QStringLiteral("The system keyring is not available");

        const auto read = runOutcome(PlaylistManager::getAll());
        QVERIFY(read.done);
        // Finished but without a value: the failure must arrive as an error, not as an empty list,
        // which would look as if the user had no playlists.
        QVERIFY(!read.value);
        QCOMPARE(read.error, message);
        const auto active = runOutcome(PlaylistManager::getActive());
        QCOMPARE(active.error, message);

        const auto add = runOutcome(PlaylistManager::add(playlist(QStringLiteral("c"))));
        QVERIFY(add.done);
        QCOMPARE(add.error, message);
        QCOMPARE(runOutcome(PlaylistManager::remove(QStringLiteral("pl_a"))).error, message);
        // Saving a whole new list must fail before the stored one is replaced, as the comparison
        // with the earlier text shows below.
        QCOMPARE(runOutcome(PlaylistManager::saveAll(parse(QStringLiteral("z*")))).error, message);
        // Unlike the calls above, migration ends here with the plain answer false and no error,
        // and the legacy record stays.
        QCOMPARE(ok(runOutcome(PlaylistManager::migrateFromLegacy())), false);
        QCOMPARE(storedText(), before);
        QVERIFY(Preferences::contains(pref::kLegacyXtreamConfig));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistManager)
#include "tst_playlist_manager.moc"
