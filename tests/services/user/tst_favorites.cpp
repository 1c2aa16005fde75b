/*
 * Drives the favourites service against a fresh home directory per test and checks both what it
 * returns and what lands in the preferences file. Tests add, toggle or remove entries through the
 * asynchronous calls, block on them with waitTask, then compare a flattened listing or the raw
 * stored text. The profile and account sources are process-wide settings, so init puts them back
 * to empty before a test body runs. Tests that need a profile or an account install their own
 * source before the first service call.
 */
#include "base/preferences.h"
#include "services/user/active_profile.h"
#include "services/user/favorites_service.h"
#include "services/user/stored_url.h"
#include "test_home.h"
#include "wait_task.h"

#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// The stored key is the profile name followed by "_favorites". With no profile source installed
// the service falls back to "default", so tests can seed or read this key directly.
const QString kKey = QStringLiteral("default_favorites");

FavoriteItem item(qint64 id, const QString& type, const QString& name = QStringLiteral("Name"))
{
    return FavoriteItem{
        id, name, std::nullopt, type, QStringLiteral("http://h/%1/%2.ts").arg(type).arg(id), QStringLiteral("7")};
}

// Flattens entries to "type:id:name" in the order the service returns them, so one comparison
// covers identity, name and position.
QStringList names()
{
    QStringList out;
    for (const FavoriteItem& f : waitTask(FavoritesService::getAll()))
        out << f.type + QLatin1Char(':') + QString::number(f.id) + QLatin1Char(':') + f.name;
    return out;
}

// Raw bytes reveal any rewrite or leaked text that parsed values would hide. A file that cannot be
// opened reads as empty.
QByteArray fileBytes()
{
    QFile f(Preferences::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestFavorites : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> home_;

private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        // A source set by an earlier test may capture that test's locals by reference, so it has
        // to be replaced before the service can call it again.
        active_profile::setSource({});
        stored_url::setAccountSource({});
    }
    void cleanup() { home_.reset(); }

    void toggleAddsFirstAndRemovesAgain()
    {
        waitTask(FavoritesService::add(item(1, QStringLiteral("movie"))));
        // The entry added first gives the list something to keep: toggling live:5 must put it in
        // front of movie:1, and toggling again must leave exactly this snapshot. The returned bool
        // is the new state, true for added and false for removed.
        const QStringList before = names();
        QVERIFY(waitTask(FavoritesService::toggleFavorite(item(5, QStringLiteral("live")))));
        QCOMPARE(names().first(), QStringLiteral("live:5:Name"));
        QVERIFY(!waitTask(FavoritesService::toggleFavorite(item(5, QStringLiteral("live")))));
        QCOMPARE(names(), before);
    }

    void identityIsIdAndType()
    {
        waitTask(FavoritesService::add(item(9, QStringLiteral("live"))));
        waitTask(FavoritesService::add(item(9, QStringLiteral("movie"))));
        waitTask(FavoritesService::add(item(9, QStringLiteral("live"), QStringLiteral("Renamed"))));
        // Newest comes first, and adding live:9 again neither renames nor moves the existing
        // entry. The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(names(), (QStringList{QStringLiteral("movie:9:Name"), QStringLiteral("live:9:Name")}));
        QVERIFY(waitTask(FavoritesService::isFavorite(9, QStringLiteral("movie"))));
        QVERIFY(!waitTask(FavoritesService::isFavorite(9, QStringLiteral("series"))));
        QCOMPARE(waitTask(FavoritesService::getByType(QStringLiteral("live"))).size(), 1);
        waitTask(FavoritesService::remove(9, QStringLiteral("live")));
        QCOMPARE(names(), QStringList{QStringLiteral("movie:9:Name")});
    }

    void storedRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("ours")
            << "{\"id\":3,\"name\":\"N\",\"icon\":null,\"type\":\"live\",\"url\":\"u\",\"categoryId\":\"2\"}" << true
            << false;
        // A missing icon key is not the same as a null one: here the icon comes back with a value,
        // while the null rows come back without.
        QTest::newRow("older form") << "{\"id\":3,\"type\":\"live\"}" << true << true;
        QTest::newRow("nulls")
            << "{\"id\":null,\"name\":null,\"icon\":null,\"type\":\"live\",\"url\":null,\"categoryId\":null}" << true
            << false;
        // From here on the rows are unreadable, so the test returns before it looks at hasIcon.
        QTest::newRow("id as text") << "{\"id\":\"3\",\"type\":\"live\"}" << false << false;
        QTest::newRow("category as number") << "{\"id\":3,\"categoryId\":2}" << false << false;
        QTest::newRow("broken") << "{\"id\":3," << false << false;
    }
    void storedRecords()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(bool, hasIcon);
        QVERIFY(Preferences::setStringList(kKey, {text}));
        // One unreadable record must stop reads and writes alike. If add, remove or toggle carried
        // on with a partial list, saving it would wipe the user's stored entry, hence the byte
        // comparison afterwards.
        if (!readable) {
            const QByteArray before = fileBytes();
            QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(FavoritesService::getAll()));
            QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(FavoritesService::add(item(1, QStringLiteral("live")))));
            QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(FavoritesService::remove(3, QStringLiteral("live"))));
            QVERIFY_THROWS_EXCEPTION(std::exception,
                                     waitTask(FavoritesService::toggleFavorite(item(3, QStringLiteral("live")))));
            QCOMPARE(fileBytes(), before);
            return;
        }
        const QList<FavoriteItem> all = waitTask(FavoritesService::getAll());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().icon.has_value(), hasIcon);
        // Rewriting keeps the record as it was read.
        waitTask(FavoritesService::add(item(8, QStringLiteral("movie"))));
        // The new movie goes to the front, so last() is the seeded record after its round trip
        // through the file.
        QCOMPARE(waitTask(FavoritesService::getAll()).last().icon.has_value(), hasIcon);
    }

    void writesKeysInOrderWithNullIcon()
    {
        waitTask(FavoritesService::add(item(4, QStringLiteral("series"))));
        // Compares the whole string, so a change in key order, spacing or the null icon fails
        // here.
        QCOMPARE(
            Preferences::getStringList(kKey)->first(),
            QStringLiteral(
                "{\"id\":4,\"name\":\"Name\",\"icon\":null,\"type\":\"series\",\"url\":\"http://h/series/4.ts\",\"categoryId\":\"7\"}"));
    }

    void eachProfileHasItsOwnList()
    {
        QString profile = QStringLiteral("default");
        // The lambda reads the local by reference, so assigning to profile is enough to switch
        // lists between calls.
        active_profile::setSource([&] { return profile; });
        waitTask(FavoritesService::add(item(1, QStringLiteral("live"))));
        profile = QStringLiteral("profile_2");
        QVERIFY(names().isEmpty());
        waitTask(FavoritesService::add(item(2, QStringLiteral("live"))));
        QVERIFY(Preferences::contains(QStringLiteral("profile_2_favorites")));
        profile = QStringLiteral("default");
        QCOMPARE(names(), QStringList{QStringLiteral("live:1:Name")});
    }

    void urlsAreStoredWithoutPassword()
    {
        // The service needs a known account to recognise the password inside a URL; this source
        // supplies one whose server, user and password match the link below.
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> {
            co_return QList<stored_url::Account>{
                *stored_url::accountOf(XtreamConfig{QStringLiteral("A"), QStringLiteral("http://tv.example"),
                                                    QStringLiteral("ann"), QStringLiteral("pw9")})};
        });
        FavoriteItem f = item(12, QStringLiteral("live"));
        f.url = QStringLiteral("http://tv.example/live/ann/pw9/12.ts");
        QVERIFY(waitTask(FavoritesService::toggleFavorite(f)));
        // The password must be absent from the file, yet the next line expects the full URL back,
        // so reading has to put it in again from the account.
        QVERIFY(!fileBytes().contains("pw9"));
        QCOMPARE(waitTask(FavoritesService::getAll()).first().url, f.url);
    }
};

QTEST_GUILESS_MAIN(TestFavorites)
#include "tst_favorites.moc"
