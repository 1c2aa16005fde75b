#include "screens/settings/settings_rows.h"

#include <QtTest>

using namespace settings_rows;

namespace {

UserInfo info(const QString& status, std::optional<QDateTime> expiry = std::nullopt, qint64 max = 1)
{
    UserInfo u;
    u.status = status;
    u.expDate = expiry;
    u.maxConnections = max;
    return u;
}

XtreamConfig accountAt(const QString& server, const QString& user = QStringLiteral("alice"),
                       const QString& password = QStringLiteral("s3cretPass"))
{
    return XtreamConfig{QStringLiteral("Home TV"), server, user, password};
}

// "label=value" for each row, with "!" after a red value and "+" after a green one.
QStringList described(const QList<AccountRow>& rows)
{
    QStringList out;
    for (const AccountRow& r : rows)
        out << r.label + QLatin1Char('=') + r.value +
                   (r.tone == Tone::bad    ? QStringLiteral("!")
                    : r.tone == Tone::good ? QStringLiteral("+")
                                           : QString());
    return out;
}

} // namespace

// What the settings rows show, worked out from stored values and the account check's answer.
class TestSettingsRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void account_data()
    {
        QTest::addColumn<XtreamConfig>("config");
        QTest::addColumn<std::optional<UserInfo>>("user");
        QTest::addColumn<QStringList>("rows");
        const XtreamConfig panel = accountAt(QStringLiteral("http://tv.example:8080/"));
        QTest::newRow("no account info") << panel << std::optional<UserInfo>()
                                         << QStringList{"Playlist=Home TV", "Server=http://tv.example:8080",
                                                        "Username=alice", "Status=Unknown!", "Max Connections=1"};
        QTest::newRow("active, with an expiry")
            << panel << std::optional<UserInfo>(info("Active", QDateTime(QDate(2027, 3, 5), QTime(23, 59)), 3))
            << QStringList{"Playlist=Home TV", "Server=http://tv.example:8080",
                           "Username=alice",   "Status=Active+",
                           "Expires=5/3/2027", "Max Connections=3"};
        QTest::newRow("lower-case active is not active")
            << panel << std::optional<UserInfo>(info("active"))
            << QStringList{"Playlist=Home TV", "Server=http://tv.example:8080", "Username=alice", "Status=active!",
                           "Max Connections=1"};
        QTest::newRow("expired, two-digit day and month")
            << panel << std::optional<UserInfo>(info("Expired", QDateTime(QDate(2025, 12, 31), QTime(0, 0))))
            << QStringList{"Playlist=Home TV",   "Server=http://tv.example:8080",
                           "Username=alice",     "Status=Expired!",
                           "Expires=31/12/2025", "Max Connections=1"};
        QTest::newRow("m3u by url") << accountAt(QStringLiteral("http://lists.example/tv.m3u"), XtreamConfig::kM3uUser,
                                                 QString())
                                    << std::optional<UserInfo>()
                                    << QStringList{"Playlist=Home TV", "Server=http://lists.example/tv.m3u",
                                                   "Username=__m3u__", "Status=Unknown!", "Max Connections=1"};
        QTest::newRow("m3u file") << accountAt(QStringLiteral("/home/alice/lists/tv.m3u"), XtreamConfig::kM3uUser,
                                               QString())
                                  << std::optional<UserInfo>()
                                  << QStringList{"Playlist=Home TV", "Server=/home/alice/lists/tv.m3u",
                                                 "Username=__m3u__", "Status=Unknown!", "Max Connections=1"};
        // Credentials a server address spells are masked: the password is never on screen.
        QTest::newRow("m3u link with credentials")
            << accountAt(QStringLiteral("http://tv.example/get.php?username=alice&password=s3cretPass&type=m3u"),
                         XtreamConfig::kM3uUser, QString())
            << std::optional<UserInfo>()
            << QStringList{"Playlist=Home TV", "Server=http://tv.example/get.php?username=***&password=***&type=m3u",
                           "Username=__m3u__", "Status=Unknown!", "Max Connections=1"};
        QTest::newRow("user info in the server")
            << accountAt(QStringLiteral("http://alice:s3cretPass@tv.example")) << std::optional<UserInfo>()
            << QStringList{"Playlist=Home TV", "Server=http://***@tv.example", "Username=alice", "Status=Unknown!",
                           "Max Connections=1"};
        QTest::newRow("password in the server's path")
            << accountAt(QStringLiteral("http://tv.example/s3cretPass/")) << std::optional<UserInfo>()
            << QStringList{"Playlist=Home TV", "Server=http://tv.example/***", "Username=alice", "Status=Unknown!",
                           "Max Connections=1"};
    }
    void account()
    {
        QFETCH(XtreamConfig, config);
        QFETCH(std::optional<UserInfo>, user);
        QFETCH(QStringList, rows);
        const QList<AccountRow> shown = accountRows(config, user);
        QCOMPARE(described(shown), rows);
        for (const AccountRow& r : shown)
            QVERIFY2(!r.value.contains(QLatin1String("s3cretPass")), qPrintable(r.label));
    }

    // The dialogs mark the stored value; one outside the choices (from a backup) marks none.
    void choiceLabels_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("index");
        QTest::newRow("buffer 32") << 0 << 32
                                   << QStringList{"Small (16 MB)", "Medium (32 MB)  (current)", "Large (64 MB)"} << 1;
        QTest::newRow("buffer 48, restored")
            << 0 << 48 << QStringList{"Small (16 MB)", "Medium (32 MB)", "Large (64 MB)"} << -1;
        QTest::newRow("skip 30") << 1 << 30
                                 << QStringList{"5 seconds", "10 seconds", "15 seconds", "30 seconds  (current)"} << 3;
        QTest::newRow("interval 6") << 2 << 6
                                    << QStringList{"Every 6 hours  (current)", "Every 12 hours", "Every 24 hours"} << 0;
        QTest::newRow("past days 7") << 3 << 7 << QStringList{"1 day", "3 days", "7 days  (current)"} << 2;
    }
    void choiceLabels()
    {
        QFETCH(int, which);
        QFETCH(int, current);
        QFETCH(QStringList, labels);
        QFETCH(int, index);
        const QList<Choice>* lists[] = {&bufferChoices(), &skipChoices(), &epgIntervalChoices(), &epgPastDayChoices()};
        QCOMPARE(optionLabels(*lists[which], current), labels);
        QCOMPARE(currentIndex(*lists[which], current), index);
    }

    void trailingTexts()
    {
        QCOMPARE(bufferText(48), QStringLiteral("48 MB"));
        QCOMPARE(skipText(15), QStringLiteral("15s"));
        QCOMPARE(epgIntervalText(24), QStringLiteral("24h"));
        QCOMPARE(pastDaysText(1), QStringLiteral("1 day"));
        QCOMPARE(pastDaysText(3), QStringLiteral("3 days"));
        QCOMPARE(storageText(10), QStringLiteral("10 GB"));
        QCOMPARE(storageText(2.5), QStringLiteral("2.5 GB"));
        QCOMPARE(expiryText(48), QStringLiteral("48 hours"));
        QCOMPARE(expiryText(168), QStringLiteral("7 days"));
        QCOMPARE(expiryText(1), QStringLiteral("1 hour"));
        QCOMPARE(metadataLanguageLabel(QStringLiteral("auto")), QStringLiteral("System language"));
        QCOMPARE(metadataLanguageLabel(QStringLiteral("tr-TR")), QStringLiteral("Türkçe"));
        QCOMPARE(metadataLanguageLabel(QStringLiteral("nl-NL")), QStringLiteral("nl-NL"));
        QCOMPARE(filterModeTitle(ContentFilterMode::kidSafe), QStringLiteral("Kid Safe"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsRows)
#include "tst_rows.moc"
