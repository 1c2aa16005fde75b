// The saved-title record, the stored list, the clean-up at start and the broadcast.
#include "download_fixture.h"

#include "base/pref_keys.h"
#include "services/downloads/download_service.h"
#include "services/downloads/download_store.h"
#include "services/user/stored_url.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/preferences.h"

#include "test_home.h"
#include "wait_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace download_test;

namespace {

// A local time without a zone. The expected texts and expiries count from it, for example 48 hours
// later is 2026-03-16 12:00.
const QDateTime kNow(QDate(2026, 3, 14), QTime(12, 0));

// The path comes from download_store::folder() at the moment of the call, so a test creates its
// TestHome first. No file is written here; a test that needs one calls writeFile itself.
DownloadItem item(const QString& id, const QString& status, qint64 size = 0)
{
    DownloadItem d;
    d.id = id;
    d.title = QStringLiteral("Title ") + id;
    d.localPath = download_store::folder() + QLatin1Char('/') + id + QStringLiteral(".mkv");
    d.type = QStringLiteral("movie");
    d.sourceUrl = QStringLiteral("http://h/movie/u/p/") + id + QStringLiteral(".mkv");
    d.sizeBytes = size;
    d.downloadedAt = kNow;
    d.expiresAt = kNow.addSecs(48 * 3600);
    d.status = status;
    return d;
}

// Matches the host, user and password in the URLs of storedUrls, which is what lets stored_url
// swap the password for the placeholder and back.
QList<stored_url::Account> account()
{
    return {stored_url::Account{QStringLiteral("http://prov.example:8080"), QStringLiteral("alice"),
                                QStringLiteral("s3cret"), QStringLiteral("s3cret")}};
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each starts with
// the same account and no fixed time. Tests that touch the stored list write it through storeList
// or Preferences, then let DownloadService read it back.
class TestDownloadRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The lambda is a coroutine and captures nothing, so its frame never refers to a closure
        // that has gone.
        stored_url::setAccountSource([]() -> QCoro::Task<QList<stored_url::Account>> { co_return account(); });
    }
    void cleanup()
    {
        // The account source and the clock are set through static calls and would otherwise carry
        // over into the next test.
        stored_url::setAccountSource({});
        Clock::reset();
    }

    // Absent keys take their defaults; the JSON form keeps the eleven keys in order.
    void jsonForm()
    {
        TestHome home;
        // The fallback for an unreadable date is the current time, so the clock must stand still
        // for the exact comparison with kNow below.
        Clock::setManual(kNow);
        const auto read = DownloadItem::fromJson(nlohmann::ordered_json::parse(
            R"({"id":"a","title":"T","sizeBytes":5,"expiresAt":"not a date","downloadedAt":"2026-03-01T08:30:00.250"})"));
        QVERIFY(read);
        QCOMPARE(read->status, QStringLiteral("complete"));
        QCOMPARE(read->icon, QString());
        QCOMPARE(read->url(), QString());
        QCOMPARE(read->expiresAt, kNow);
        // A date text without a zone is read as local time, and its milliseconds survive.
        QCOMPARE(read->downloadedAt, QDateTime(QDate(2026, 3, 1), QTime(8, 30, 0, 250)));
        const auto zoned =
            DownloadItem::fromJson(nlohmann::ordered_json::parse(R"({"expiresAt":"2026-03-01T08:30:00Z"})"));
        // A trailing Z means UTC. The expected value is converted to local time too, so the check
        // holds in whatever zone the machine uses.
        QCOMPARE(zoned->expiresAt, QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC).toLocalTime());

        const auto json = item(QStringLiteral("b"), QStringLiteral("paused"), 42).toJson();
        QStringList keys;
        // Iteration shows the order in which keys were inserted, as ordered_json keeps it; a plain
        // nlohmann::json would sort them by name and hide a change of order.
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        QCOMPARE(keys, (QStringList{"id", "title", "localPath", "icon", "type", "sourceUrl", "sizeBytes",
                                    "downloadedAt", "expiresAt", "status", "error"}));
        // Written as local time with three millisecond digits and no zone suffix, the same form
        // that the reading check above takes as local.
        QCOMPARE(QString::fromStdString(json["expiresAt"].get<std::string>()),
                 QStringLiteral("2026-03-16T12:00:00.000"));
        QVERIFY(json["sizeBytes"].is_number_integer());
        // Compares the JSON of both sides, so a field lost or altered by reading shows up as a
        // difference.
        QCOMPARE(DownloadItem::fromJson(json)->toJson(), json);
    }

    // A field of the wrong type fails every list operation and leaves the stored list alone.
    void damagedListIsLeftAlone()
    {
        TestHome home;
        // The size is a string where a number belongs. A missing key would take its default, but a
        // wrong type throws.
        const QStringList damaged{QStringLiteral(R"({"id":"a","sizeBytes":"12"})")};
        Preferences::setStringList(pref::kDownloads, damaged);
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(DownloadService::getDownloads()));
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(DownloadService::cleanExpired()));
        // cleanExpired otherwise writes the list even when nothing changed, so it has to throw
        // before that write. The raw strings are compared, not parsed records.
        QCOMPARE(Preferences::getStringList(pref::kDownloads), std::optional(damaged));
    }

    // secondsLeft is counted from kNow, and a negative value lies in the past. The spare 30
    // seconds in some rows show that the countdown drops incomplete minutes.
    void derivedTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<bool>("expired");
        // 7530 seconds are 2 hours, 5 minutes and 30 seconds, and the 30 are cut off, not rounded
        // up.
        QTest::newRow("2h 5m") << "complete" << qint64(2 * 3600 + 5 * 60 + 30) << qint64(512) << "2h 5m left"
                               << "512 B" << false;
        // Below one hour the hours part disappears. 1536 / 1024 gives 1.5 KB.
        QTest::newRow("45m") << "complete" << qint64(45 * 60 + 30) << qint64(1536) << "45m left"
                             << "1.5 KB" << false;
        // With hours present the minutes stay, even when they are 0.
        QTest::newRow("3h 0m") << "complete" << qint64(3 * 3600 + 30) << qint64(5 * 1048576) << "3h 0m left"
                               << "5.0 MB" << false;
        // One second past is enough for a complete item. Exactly 1024 * 1024 * 1024 bytes is the
        // first size shown in GB, with two decimals instead of one.
        QTest::newRow("expired") << "complete" << qint64(-1) << qint64(1073741824) << "Expired"
                                 << "1.00 GB" << true;
        // A paused item does not expire, so its countdown runs on below zero. The size is one byte
        // short of a GB: the unit is chosen before rounding, hence 1024.0 MB and not 1.00 GB.
        QTest::newRow("paused past expiry") << "paused" << qint64(-60) << qint64(1073741823) << "-1m left"
                                            << "1024.0 MB" << false;
    }
    void derivedTexts()
    {
        QFETCH(QString, status);
        QFETCH(qint64, secondsLeft);
        QFETCH(qint64, size);
        Clock::setManual(kNow);
        DownloadItem d;
        d.status = status;
        d.sizeBytes = size;
        d.expiresAt = kNow.addSecs(secondsLeft);
        QTEST(d.expiryCountdown(), "countdown");
        QTEST(d.sizeStr(), "sizeText");
        QTEST(d.isExpired(), "expired");
    }

    // Covers the dots that must not be taken for the start of an extension: those in the query and
    // those in the host.
    void extensionAndId_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("extension");
        // Taking the last dot of the whole URL would give b, from the token. The result is also
        // lower case.
        QTest::newRow("upper case, dotted query") << "http://h/movie/u/p/123.MKV?token=a.b"
                                                  << "mkv";
        // The last path segment has no dot, so the fallback mp4 applies; the dots of the address
        // must not count.
        QTest::newRow("IPv4 host, no dot") << "http://10.0.0.1:8080/movie/u/p/123"
                                           << "mp4";
        QTest::newRow("hls") << "http://h/movie/u/p/9.m3u8"
                             << "m3u8";
    }
    void extensionAndId()
    {
        QFETCH(QString, url);
        QTEST(download_store::extensionOf(url), "extension");
        // The id is the first 16 hex digits of the MD5 of the URL. The same URL gives the same id,
        // which lets tests compute it without asking the service.
        QCOMPARE(DownloadService::idFromUrl(QStringLiteral("http://h/movie/u/p/1.mkv")),
                 QString::fromLatin1(
                     QCryptographicHash::hash("http://h/movie/u/p/1.mkv", QCryptographicHash::Md5).toHex().left(16)));
    }

    void fraction()
    {
        DownloadProgress p;
        // With a total of 0 the result is 0.0, so there is no division by zero.
        QCOMPARE(p.fraction(), 0.0);
        p.received = 150;
        p.total = 100;
        // 150 of 100 would be 1.5; the result is capped at 1.0.
        QCOMPARE(p.fraction(), 1.0);
        p.received = 25;
        QCOMPARE(p.fraction(), 0.25);
    }

    void mediaTest_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("media");
        // The length is passed because the data holds zero bytes; without it the array would end
        // at the first one.
        QTest::newRow("binary") << QByteArray("\x1a\x45\xdf\xa3\x01\x00\x00\x00\x00\x00", 10) << true;
        QTest::newRow("blanks then html") << QByteArray(" \t\r\n<html><body>") << false;
        // The bytes A0 and 85 are skipped as blanks like space and tab, so the brace after them is
        // still found.
        QTest::newRow("nbsp then json") << QByteArray("\xa0\x85{\"error\":1}") << false;
        QTest::newRow("playlist") << QByteArray("#EXTM3U\n#EXTINF:-1,x\n") << false;
        // Nothing here looks like text, so the row pins that a file this short is refused.
        QTest::newRow("seven bytes") << QByteArray("\x00\x01\x02\x03\x04\x05\x06", 7) << false;
    }
    void mediaTest()
    {
        QFETCH(QByteArray, head);
        TestHome home;
        const QString f = home.file(QStringLiteral("probe.bin"));
        QVERIFY(writeFile(f, head));
        QTEST(download_store::looksLikeMedia(f), "media");
        // A file that cannot be opened counts as not playable instead of raising an error.
        QVERIFY(!download_store::looksLikeMedia(home.file(QStringLiteral("missing"))));
    }

    // Expired and unplayable items go; items an earlier run left become paused or failed; an old
    // documents path is rebased; the list is written even when nothing changed.
    void cleanUp()
    {
        TestHome home;
        Clock::setManual(kNow);
        AppLog::clear();
        const QString dir = download_store::folder();
        QList<DownloadItem> items;
        // The file is large enough and looks like media, so the expiry alone is the reason for its
        // removal.
        DownloadItem expired = item(QStringLiteral("expired"), QStringLiteral("complete"), 300000);
        expired.expiresAt = kNow.addSecs(-1);
        QVERIFY(writeFile(expired.localPath, mediaBytes(300000)));
        items << expired;
        // 262143 is one byte below 256 * 1024, the smallest size a complete item may have; the
        // item after it sits exactly on the limit and stays.
        DownloadItem small = item(QStringLiteral("small"), QStringLiteral("complete"), 262143);
        QVERIFY(writeFile(small.localPath, mediaBytes(262143)));
        items << small;
        DownloadItem enough = item(QStringLiteral("enough"), QStringLiteral("complete"), 262144);
        QVERIFY(writeFile(enough.localPath, mediaBytes(262144)));
        // The bytes were written under the current folder before the path is changed, so the
        // clean-up must rebase the path first and only then look for the file.
        enough.localPath = QStringLiteral("/old/documents/timeshift_downloads/enough.mkv");
        items << enough;
        DownloadItem html = item(QStringLiteral("html"), QStringLiteral("complete"), 300000);
        // Size is no problem here; the tag after the two spaces is what gives the page away.
        QVERIFY(writeFile(html.localPath, "  <html>" + QByteArray(300000, 'x')));
        items << html;
        items << item(QStringLiteral("gone"), QStringLiteral("complete"), 300000);
        // The record says 0 bytes. The clean-up takes the size from the partial file, so 5 MiB
        // must come back.
        DownloadItem partial = item(QStringLiteral("partial"), QStringLiteral("downloading"));
        QVERIFY(writeFile(download_store::partPath(partial.localPath), mediaBytes(5 * 1048576)));
        items << partial;
        items << item(QStringLiteral("nofile"), QStringLiteral("queued"), 77);
        // The bytes lie under the final name while the record still says downloading. The clean-up
        // moves them back to the partial name so that a resume can go on; the 256 KiB minimum does
        // not apply, as the item is not complete.
        DownloadItem finished = item(QStringLiteral("finished"), QStringLiteral("downloading"));
        QVERIFY(writeFile(finished.localPath, mediaBytes(4096)));
        items << finished;
        // A segmented file the quit left with holes: never kept, never complete.
        DownloadItem holes = item(QStringLiteral("holes"), QStringLiteral("downloading"));
        // The size alone would pass for a good partial file; the empty marker beside it is what
        // condemns it.
        QVERIFY(writeFile(download_store::partPath(holes.localPath), QByteArray(30 * 1048576, '\0')));
        QVERIFY(writeFile(download_store::holesPath(holes.localPath), {}));
        items << holes;
        storeList(items);

        // Counts the expired item only. The three unplayable ones, small, html and gone, appear in
        // the log line checked below.
        QCOMPARE(waitTask(DownloadService::cleanExpired()), 1);
        const auto after = waitTask(DownloadService::getDownloads());
        QHash<QString, DownloadItem> byId;
        QStringList order;
        for (const auto& d : after) {
            byId.insert(d.id, d);
            order << d.id;
        }
        // Nine records went in and four were dropped; the others keep their order.
        QCOMPARE(order, (QStringList{"enough", "partial", "nofile", "finished", "holes"}));
        QVERIFY(!QFile::exists(expired.localPath));
        QVERIFY(!QFile::exists(small.localPath));
        QVERIFY(!QFile::exists(html.localPath));
        QCOMPARE(byId["enough"].localPath, dir + QStringLiteral("/enough.mkv"));
        QCOMPARE(byId["partial"].status, QStringLiteral("paused"));
        QCOMPARE(byId["partial"].sizeBytes, qint64(5 * 1048576));
        QCOMPARE(byId["nofile"].status, QStringLiteral("failed"));
        QCOMPARE(byId["nofile"].error, QStringLiteral("Recording was interrupted. Tap retry."));
        QCOMPARE(byId["nofile"].sizeBytes, qint64(77));
        QCOMPARE(byId["finished"].status, QStringLiteral("paused"));
        QCOMPARE(byId["finished"].sizeBytes, qint64(4096));
        QVERIFY(QFile::exists(download_store::partPath(finished.localPath)));
        QVERIFY(!QFile::exists(finished.localPath));
        QCOMPARE(byId["holes"].status, QStringLiteral("failed"));
        QVERIFY(!QFile::exists(download_store::partPath(holes.localPath)));
        QVERIFY(!QFile::exists(download_store::holesPath(holes.localPath)));
        QVERIFY(AppLog::dump().contains(QStringLiteral("[download] removed 3 unplayable saved item(s)")));

        Preferences::remove(pref::kDownloads);
        QCOMPARE(waitTask(DownloadService::cleanExpired()), 0);
        // An absent list becomes a stored empty one, which shows that the write happens even with
        // nothing to do.
        QCOMPARE(Preferences::getStringList(pref::kDownloads), std::optional(QStringList()));
    }

    // URLs rest with the placeholder and come back restored; queries compare the stored forms.
    void storedUrls()
    {
        TestHome home;
        Clock::setManual(kNow);
        const QString played = QStringLiteral("http://prov.example:8080/movie/alice/s3cret/12.mkv");
        // The id is made from the URL with the real password. It stays the same when the stored
        // URL changes to the placeholder form.
        DownloadItem saved = item(DownloadService::idFromUrl(played), QStringLiteral("complete"), 300000);
        saved.sourceUrl = played; // an older entry written in the plain form
        QVERIFY(writeFile(saved.localPath, mediaBytes(300000)));
        DownloadItem paused = item(QStringLiteral("p"), QStringLiteral("paused"), 2000);
        paused.sourceUrl = QStringLiteral("http://prov.example:8080/movie/alice/__password__/13.mkv");
        DownloadItem failed = item(QStringLiteral("f"), QStringLiteral("failed"), 0);
        failed.sourceUrl = paused.sourceUrl;
        DownloadItem orphan = item(QStringLiteral("o"), QStringLiteral("paused"), 3000);
        orphan.sourceUrl = QStringLiteral("http://gone.example/movie/bob/__password__/14.mkv");
        storeList({saved, paused, failed, orphan});

        waitTask(DownloadService::cleanExpired()); // writes the safe form
        const QString stored = Preferences::getStringList(pref::kDownloads)->join('\n');
        QVERIFY(!stored.contains(QStringLiteral("s3cret")));
        QVERIFY(stored.contains(QStringLiteral("/movie/alice/__password__/12.mkv")));

        // The caller passes the plain URL and the stored entry holds the placeholder, so the match
        // works only if both are brought to the same form.
        const auto found = waitTask(DownloadService::getDownloadByUrl(played));
        QVERIFY(found);
        QCOMPARE(found->url(), played);
        QCOMPARE(found->id, DownloadService::idFromUrl(played));
        // Two records have this URL, but neither is complete, so it does not count as downloaded.
        QVERIFY(!waitTask(DownloadService::isDownloaded(
            QStringLiteral("http://prov.example:8080/movie/alice/s3cret/13.mkv")))); // paused and failed
        QCOMPARE(waitTask(DownloadService::getDownloads()).at(1).url(),
                 QStringLiteral("http://prov.example:8080/movie/alice/s3cret/13.mkv"));
        // 300000 + 2000 + 0 + 3000: paused items count towards the used storage as well.
        QCOMPARE(waitTask(DownloadService::getStorageUsed()), qint64(305000));

        // The item was good for 48 hours from kNow. Its file is still on disk, so expiry alone
        // makes the answer false.
        Clock::advance(std::chrono::hours(49));
        QVERIFY(!waitTask(DownloadService::isDownloaded(played))); // expired

        // Its playlist is gone: resuming fails with a message that says so.
        Events events;
        DownloadItem orphanRead = waitTask(DownloadService::getDownloads()).at(3);
        // No account matches this host and user, so the placeholder cannot be replaced and stays
        // in the URL.
        QVERIFY(stored_url::isUnresolved(orphanRead.url()));
        waitTask(DownloadService::resumeDownload(orphanRead));
        // The job is over by the time the call returns, but its event is delivered later, hence
        // the waiting check that follows.
        QVERIFY(!DownloadService::isActiveDownload(QStringLiteral("o")));
        QTRY_VERIFY(events.has(QStringLiteral("o"), &DownloadProgress::failed));
        QCOMPARE(events.of(QStringLiteral("o")).last().error, std::optional(stored_url::unresolvedMessage()));
        QCOMPARE(waitTask(DownloadService::getDownloads()).at(3).status, QStringLiteral("failed"));
    }

    void settingsDefaults()
    {
        TestHome home;
        QCOMPARE(waitTask(DownloadService::getStorageLimitGb()), 10.0);
        // A GB is 1024 * 1024 * 1024 bytes here, so the default of 10 gives 10737418240.
        QCOMPARE(waitTask(DownloadService::getStorageLimitBytes()), qint64(10) * 1073741824);
        QCOMPARE(waitTask(DownloadService::getExpiryHours()), 48);
        Preferences::setDouble(pref::kDownloadStorageLimit, 1.5);
        // The fraction is kept: 1.5 * 1073741824 = 1610612736.
        QCOMPARE(waitTask(DownloadService::getStorageLimitBytes()), qint64(1610612736));
        // A whole number as a backup keeps it: the same limit, not the default.
        Preferences::setInt(pref::kDownloadStorageLimit, 20);
        QCOMPARE(waitTask(DownloadService::getStorageLimitGb()), 20.0);
        QCOMPARE(waitTask(DownloadService::getStorageLimitBytes()), qint64(20) * 1073741824);
        QVERIFY(!waitTask(DownloadService::hasShownDisclaimer()));
        waitTask(DownloadService::markDisclaimerShown());
        QVERIFY(waitTask(DownloadService::hasShownDisclaimer()));
    }

    // Events reach listeners later, in order; a listener that comes later hears nothing earlier.
    void broadcast()
    {
        auto* stream = DownloadService::progressStream();
        // Has to exist before the first publish, since a listener gets nothing that was sent
        // earlier.
        Events early;
        for (int i = 1; i <= 3; ++i) {
            DownloadProgress p;
            p.id = QStringLiteral("x");
            p.received = i;
            stream->publish(p);
        }
        // publish returns before any listener has run; delivery needs the event loop, which
        // QTRY_COMPARE turns.
        QCOMPARE(early.all.size(), 0);
        QTRY_COMPARE(early.all.size(), 3);
        QCOMPARE(early.all.at(0).received, 1);
        QCOMPARE(early.all.at(2).received, 3);
        Events later;
        // Gives a wrongly replayed event the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(later.all.size(), 0);
    }
};

// Creates a QCoreApplication, which the tasks and delayed events need for their event loop, but no
// GUI.
QTEST_GUILESS_MAIN(TestDownloadRecords)
#include "tst_download_records.moc"
