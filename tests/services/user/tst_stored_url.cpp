/*
 * Checks that stream URLs are stored with a placeholder in place of the password and get the
 * password back when they are read. Four playlist configurations are turned into the known
 * accounts, and each URL is taken through toStored and restore with that list. A URL is changed
 * only when its server and user belong to a known account; anything else must come through
 * untouched. The later tests cover what happens when the list of accounts has changed between
 * storing and restoring.
 */
#include "services/user/stored_url.h"

#include <QtTest>

using stored_url::Account;

namespace {

// The password holds @ and &, so it appears percent-encoded in URLs, as p%40ss%261. The server
// ends in a slash, which must not show up doubled in the stream URLs.
const XtreamConfig kMain{QStringLiteral("Main"), QStringLiteral("http://tv.example:8080/"), QStringLiteral("bob"),
                         QStringLiteral("p@ss&1")};

// Two accounts share the user "bob" on different servers, so a lookup by user alone would give the
// wrong password. The M3U link carries its credentials in the query, while the plain list has none
// and yields no account: four configurations, three accounts. A test picks one by index, so the
// order matters.
QList<Account> accounts()
{
    return stored_url::accountsOf(
        {kMain,
         XtreamConfig{QStringLiteral("Other"), QStringLiteral("https://other.example/sub"), QStringLiteral("bob"),
                      QStringLiteral("second")},
         XtreamConfig{QStringLiteral("List"),
                      QStringLiteral("http://m3u.example/get.php?username=zoe&password=z%2B1&type=m3u"),
                      XtreamConfig::kM3uUser, QString()},
         XtreamConfig{QStringLiteral("Plain list"), QStringLiteral("http://m.example/list.m3u"), XtreamConfig::kM3uUser,
                      QString()}});
}

} // namespace

class TestStoredUrl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("stored");
        QTest::newRow("xtream live") << kMain.liveStreamUrl(42) << "http://tv.example:8080/live/bob/__password__/42.ts";
        QTest::newRow("xtream movie") << kMain.vodStreamUrl(7, QStringLiteral("mkv"))
                                      << "http://tv.example:8080/movie/bob/__password__/7.mkv";
        QTest::newRow("xtream series") << kMain.seriesStreamUrl(1001, QStringLiteral("mp4"))
                                       << "http://tv.example:8080/series/bob/__password__/1001.mp4";
        // Server and user together choose the account: here "second" has to come back, not the
        // main account's password.
        QTest::newRow("same user, other server") << "https://other.example/sub/live/bob/second/3.ts"
                                                 << "https://other.example/sub/live/bob/__password__/3.ts";
        // The URL writes port 80 and the playlist's link does not, yet both are one server. The
        // URL has to come back with its :80 and with the plus sign still encoded as %2B.
        QTest::newRow("m3u, credentials in the query")
            << "http://m3u.example:80/play?username=zoe&password=z%2B1&stream=5"
            << "http://m3u.example:80/play?username=zoe&password=__password__&stream=5";
        QTest::newRow("m3u playlist's server, path form") << "http://m3u.example/movie/zoe/z%2B1/9.mp4"
                                                          << "http://m3u.example/movie/zoe/__password__/9.mp4";
        QTest::newRow("xtream account, query form")
            << "http://tv.example:8080/timeshift.php?username=bob&password=p%40ss%261&id=1"
            << "http://tv.example:8080/timeshift.php?username=bob&password=__password__&id=1";
        // Without a live, movie or series segment, nothing in the path says that its second part
        // is a password, so it is replaced only when it equals the account's own.
        QTest::newRow("short form of a panel export") << "http://tv.example:8080/bob/p%40ss%261/42"
                                                      << "http://tv.example:8080/bob/__password__/42";
        QTest::newRow("short form, m3u playlist's account") << "http://m3u.example/zoe/z%2B1/9.ts"
                                                            << "http://m3u.example/zoe/__password__/9.ts";
        // Same server and user as above, but "guess" is not the account's password, so it may be
        // just another path and is left alone.
        QTest::newRow("short form, other password stays") << "http://tv.example:8080/bob/guess/42"
                                                          << "http://tv.example:8080/bob/guess/42";
        QTest::newRow("unknown user stays") << "http://tv.example:8080/live/eve/x/1.ts"
                                            << "http://tv.example:8080/live/eve/x/1.ts";
        // The user is known, but not on this server, so the URL is not taken for one of the
        // accounts.
        QTest::newRow("unknown server stays") << "http://cdn.example/live/bob/p/1.ts"
                                              << "http://cdn.example/live/bob/p/1.ts";
        QTest::newRow("query of another host stays") << "http://cdn.example/play?username=zoe&password=z"
                                                     << "http://cdn.example/play?username=zoe&password=z";
        QTest::newRow("local file") << "/home/u/Videos/a.mp4"
                                    << "/home/u/Videos/a.mp4";
    }
    void roundTrip()
    {
        QFETCH(QString, url);
        QFETCH(QString, stored);
        const QString s = stored_url::toStored(url, accounts());
        QCOMPARE(s, stored);
        QCOMPARE(stored_url::toStored(s, accounts()), s); // already stored stays as it is
        // Restoring must give the very same text, percent-encoding included, because the URL also
        // identifies the stream.
        QCOMPARE(stored_url::restore(s, accounts()), url);
        // A stored URL counts as unresolved exactly when a placeholder was put into it, so local
        // files and unknown servers never do.
        QCOMPARE(stored_url::isUnresolved(s), s != url);
    }

    void removedPlaylistKeepsThePlaceholder()
    {
        const QString url = kMain.liveStreamUrl(42);
        const QString s = stored_url::toStored(url, accounts());
        // The one account passed here is not the main one, so nothing can fill the placeholder and
        // the stored text comes back as it is.
        const QString restored = stored_url::restore(s, {accounts().at(2)});
        QCOMPARE(restored, s);
        QVERIFY(stored_url::isUnresolved(restored));
        QVERIFY(!stored_url::unresolvedMessage().isEmpty());
    }

    void changedPasswordStillMatches()
    {
        const QString oldUrl = QStringLiteral("http://tv.example:8080/live/bob/old/42.ts");
        // In the live form the place of the password is known, so whatever stands there is
        // replaced. The URL with "old" and the one with today's password become the same stored
        // text, and a history entry is still found after a password change.
        QCOMPARE(stored_url::toStored(oldUrl, accounts()), stored_url::toStored(kMain.liveStreamUrl(42), accounts()));
    }

    void accountsWithoutCredentials()
    {
        // The plain list is left out rather than added with an empty user and password.
        QCOMPARE(accounts().size(), 3);
        QVERIFY(!stored_url::m3uAccount(QStringLiteral("http://m.example/list.m3u")));
        QVERIFY(!stored_url::m3uAccount(QStringLiteral("/home/u/list.m3u")));
    }
};

// A core application is enough here: nothing in these tests needs a display.
QTEST_GUILESS_MAIN(TestStoredUrl)
#include "tst_stored_url.moc"
