// When a verified account is one the list already holds.
#include "services/user/same_account.h"

#include <QtTest>

namespace {
// Name and password are constant, so two accounts built here can differ only in server and user,
// which are the two things each row varies.
XtreamConfig account(const QString& server, const QString& user)
{
    return XtreamConfig{QStringLiteral("Name"), server, user, QStringLiteral("pw")};
}
} // namespace

class TestSameAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void same_data()
    {
        // Each row holds two server and user pairs and whether they count as one account; the text
        // "stored" and "added" only says which side the list already holds.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("addedUser");
        QTest::addColumn<bool>("same");
        const QString u = QStringLiteral("alice");
        const QString m3u = XtreamConfig::kM3uUser;
        QTest::newRow("identical") << "http://tv.example:8080" << u << "http://tv.example:8080" << u << true;
        QTest::newRow("scheme and host case") << "http://tv.example:8080" << u << "HTTP://TV.Example:8080" << u << true;
        QTest::newRow("trailing slash") << "http://tv.example:8080/" << u << "http://tv.example:8080" << u << true;
        // Port 80 is what http uses when none is written, so ":80/" and no port at all name the
        // same server.
        QTest::newRow("http default port") << "http://tv.example:80/" << u << "http://tv.example" << u << true;
        QTest::newRow("https default port") << "https://tv.example:443" << u << "https://tv.example/" << u << true;
        // Only scheme and host ignore case. A path may be case-sensitive on the server, so Panel
        // and panel stay two accounts.
        QTest::newRow("a path keeps its case")
            << "http://tv.example/Panel" << u << "http://tv.example/panel" << u << false;
        QTest::newRow("another port") << "http://tv.example:8080" << u << "http://tv.example:8081" << u << false;
        // A default port belongs to its scheme: https without a port means 443, so port 80 on
        // https is a different server.
        QTest::newRow("80 on https is no default")
            << "https://tv.example:80" << u << "https://tv.example" << u << false;
        QTest::newRow("another scheme") << "http://tv.example" << u << "https://tv.example" << u << false;
        // User names compare exactly; "alice" and "Alice" are two accounts.
        QTest::newRow("another user") << "http://tv.example" << u << "http://tv.example"
                                      << "Alice" << false;
        QTest::newRow("m3u, same link") << "http://tv.example/list.m3u" << m3u << "HTTP://TV.EXAMPLE:80/list.m3u" << m3u
                                        << true;
        // The query is part of an M3U link's identity, since the same path can serve another list
        // for x=1 than for x=2.
        QTest::newRow("m3u, query kept") << "http://tv.example/get?x=1" << m3u << "http://tv.example/get?x=2" << m3u
                                         << false;
        // A local path has neither scheme nor host, and must still equal itself.
        QTest::newRow("m3u file") << "/home/me/list.m3u" << m3u << "/home/me/list.m3u" << m3u << true;
        // The server alone does not decide: the M3U marker stands in the user field, so it never
        // equals the user of a real account.
        QTest::newRow("m3u and account on one server")
            << "http://tv.example" << m3u << "http://tv.example" << u << false;
    }
    void same()
    {
        QFETCH(QString, stored);
        QFETCH(QString, storedUser);
        QFETCH(QString, added);
        QFETCH(QString, addedUser);
        QFETCH(bool, same);
        QCOMPARE(same_account::same(account(stored, storedUser), account(added, addedUser)), same);
        // Asked again with the sides swapped, because the answer must not depend on which account
        // was stored first.
        QCOMPARE(same_account::same(account(added, addedUser), account(stored, storedUser)), same);
    }

    void findsTheFirst()
    {
        PlaylistConfig a, b;
        a.id = QStringLiteral("pl_a");
        a.config = account(QStringLiteral("http://one.example"), QStringLiteral("u"));
        b.id = QStringLiteral("pl_b");
        b.config = account(QStringLiteral("http://two.example/"), QStringLiteral("u"));
        // The first entry has to be passed over, and the second matches only once host case and
        // the trailing slash are levelled out.
        QCOMPARE(same_account::find({a, b}, account(QStringLiteral("http://TWO.example"), QStringLiteral("u")))->id,
                 QStringLiteral("pl_b"));
        // No match gives an empty result, so callers must test it before reading an id.
        QVERIFY(!same_account::find({a, b}, account(QStringLiteral("http://three.example"), QStringLiteral("u"))));
    }
};

QTEST_GUILESS_MAIN(TestSameAccount)
#include "tst_same_account.moc"
