/*
 * Checks AppLog's line format, its 800-entry memory, the log file with its rotation and its mode,
 * crash records, the masking of credentials and the cut of long lines. Tests mostly run
 * AppLog::init(), log something, wait for the disk and then compare quendal.log with
 * AppLog::lines(). The log is shared by the whole process, so init() and cleanup() reset it around
 * each test. Lines can reach the file after d() has returned, so the file's content is read only
 * after flush() or crash() has waited for it.
 */
#include "base/app_log.h"

#include "base/app_paths.h"
#include "base/version.h"

#include "test_home.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {
// The name alone says nothing about the file: rotation() writes to it before AppLog::init() runs,
// and unwritableFolderKeepsMemory() puts a folder there.
QString logPath() { return AppPaths::supportDir() + QStringLiteral("/quendal.log"); }

// A file that is missing or can't be opened reads as an empty string, just like an empty one. A
// check that some text is absent therefore needs another check beside it that expected text is
// present.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A failed QVERIFY marks the test as failed but returns only from this helper, so the calling test
// runs on.
void writeBytes(const QString& path, qint64 size, char fill)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.write(QByteArray(size, fill)) == size);
}

// Keeps only the nine permission bits, so the result compares directly with 0600. A failed stat()
// gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The file's lines without their time stamps.
QStringList fileMessages()
{
    // Without the flush, lines still queued for the disk would be missing from the list.
    AppLog::flush();
    QStringList out;
    // Removes the "HH:mm:ss " stamp only at the start of a line. The second line of a multi-line
    // entry has no stamp and comes through unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    for (QString line : readText(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.remove(stamp);
    return out;
}

// The line AppLog::init() writes first, without its stamp. Tests that count lines in the file have
// to add one for it.
QString startMessage() { return QStringLiteral("[log] === app start: ") + AppVersion::full() + QStringLiteral(" ==="); }
} // namespace

class TestAppLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so the rows of
    // rotation() don't see each other's files.
    void init()
    {
        home_ = std::make_unique<TestHome>();
        AppLog::resetForTests();
    }
    void cleanup()
    {
        // The log is reset while the test home still exists; only then is the home destroyed.
        AppLog::resetForTests();
        home_.reset();
    }

    void lineFormat()
    {
        AppLog::d(QStringLiteral("mem"), QStringLiteral("memory pressure \u2014 clearing image cache"));
        // constLast() needs a list that is not empty, which the d() call just above guarantees.
        const QString line = AppLog::lines().constLast();
        static const QRegularExpression shape(QStringLiteral(
            "^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d \\[mem\\] memory pressure \u2014 clearing image cache$"));
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));

        // One entry in memory, several lines in the file.
        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("x"), QStringLiteral("first\nsecond"));
        // The stamp and its space take nine characters, "HH:mm:ss ", so mid(9) starts at the tag.
        QCOMPARE(AppLog::lines().constLast().mid(9), QStringLiteral("[x] first\nsecond"));
        const QStringList file = fileMessages();
        // Only the last two lines are compared, since the start line and the earlier "mem" message
        // come before them. The line break in the message becomes a real one in the file, with the
        // stamp and tag on the first part only.
        QCOMPARE(file.mid(file.size() - 2), QStringList({QStringLiteral("[x] first"), QStringLiteral("second")}));
    }

    void memoryKeepsLast800()
    {
        for (int i = 1; i <= 801; ++i)
            AppLog::d(QStringLiteral("t"), QStringLiteral("line %1").arg(i));
        const QStringList lines = AppLog::lines();
        QCOMPARE(lines.size(), 800);
        QVERIFY(lines.constFirst().endsWith(QStringLiteral("[t] line 2")));
        QVERIFY(lines.constLast().endsWith(QStringLiteral("[t] line 801")));
        // 800 entries joined by 799 line breaks, so dump() puts none at the end. This holds only
        // because no entry here contains a line break itself.
        QCOMPARE(AppLog::dump().count(QLatin1Char('\n')), 799);

        AppLog::clear();
        QVERIFY(AppLog::lines().isEmpty());
    }

    // Lines logged before init() are kept and written once the file exists, after the start line.
    // Until then there is no path, and reading the file gives an empty string.
    void linesBeforeInitReachTheFile()
    {
        AppLog::d(QStringLiteral("early"), QStringLiteral("before init"));
        QCOMPARE(QCoro::waitFor(AppLog::readFile()), QString());
        QCOMPARE(AppLog::filePath(), QString());

        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("late"), QStringLiteral("after init"));
        QCOMPARE(AppLog::filePath(), logPath());
        // The order matters as much as the content: the start line comes first although "before
        // init" was logged earlier.
        QCOMPARE(fileMessages(), QStringList({startMessage(), QStringLiteral("[early] before init"),
                                              QStringLiteral("[late] after init")}));
        QVERIFY(AppLog::lines().constLast().endsWith(QStringLiteral("[late] after init")));
        QVERIFY(QCoro::waitFor(AppLog::readFile()).contains(QStringLiteral("[late] after init")));

        // Clearing the memory leaves the file alone; a second init changes nothing.
        AppLog::clear();
        QCoro::waitFor(AppLog::init());
        // Still start, early and late. A second init() that did its work again would add another
        // start line and make it four.
        QCOMPARE(fileMessages().size(), 3);
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("oldBackup");
        QTest::addColumn<bool>("rotated");
        // The limit is 512 * 1024 = 524288 bytes, and only a file above it is rotated. This row
        // and the next stand on either side of that edge.
        QTest::newRow("exactly 512 KiB stays") << qint64(524288) << false << false;
        QTest::newRow("one byte more rotates") << qint64(524289) << false << true;
        QTest::newRow("rotates over an old .1") << qint64(600000) << true << true;
        QTest::newRow("small file with old .1") << qint64(10) << true << false;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, oldBackup);
        QFETCH(bool, rotated);
        const QString backup = logPath() + QStringLiteral(".1");
        // The files have to be in place before init(), because that is when the size is looked at
        // and the old log moved to ".1".
        writeBytes(logPath(), size, 'a');
        if (oldBackup)
            writeBytes(backup, 100, 'o');

        QCoro::waitFor(AppLog::init());
        AppLog::flush();
        const QString current = readText(logPath());
        if (rotated) {
            // In the row with an old backup, ".1" held 100 bytes and must now hold the 600000 of
            // the log that was moved.
            QCOMPARE(QFileInfo(backup).size(), size); // the old ".1" is gone
            QCOMPARE(fileMessages(), QStringList({startMessage()}));
        } else {
            // The existing bytes stay at the front and the start line is appended behind them. The
            // filler has no line break, so both share one line, which is why the check uses
            // startsWith and endsWith instead of fileMessages().
            QVERIFY(current.startsWith(QString(size, QLatin1Char('a'))));
            QVERIFY(current.endsWith(startMessage() + QLatin1Char('\n')));
            // Without rotation no backup may appear, and one that was there keeps its 100 bytes.
            QCOMPARE(QFileInfo(backup).exists(), oldBackup);
            if (oldBackup)
                QCOMPARE(QFileInfo(backup).size(), 100);
        }
    }

    // Lines name the user's titles and servers: the files are the owner's alone, whatever the umask.
    void filesAreTheOwnersAlone_data()
    {
        QTest::addColumn<qint64>("olderFile"); // bytes of a log an older version left at 0644; -1: none
        QTest::newRow("new file") << qint64(-1);
        QTest::newRow("older file") << qint64(10);
        QTest::newRow("older file rotated") << qint64(524289);
    }
    void filesAreTheOwnersAlone()
    {
        QFETCH(qint64, olderFile);
        // With umask 022 a file created the usual way gets 0644, so a result of 0600 must come
        // from the log itself. The mask belongs to the whole process and is put back right after
        // init().
        const mode_t mask = ::umask(022);
        if (olderFile >= 0) {
            writeBytes(logPath(), olderFile, 'a');
            // Sets the mode explicitly, so init() has to tighten a file that already exists and
            // not just create new ones properly.
            QVERIFY(::chmod(QFile::encodeName(logPath()).constData(), 0644) == 0);
        }
        QCoro::waitFor(AppLog::init());
        ::umask(mask);
        QVERIFY(AppLog::flush());
        QCOMPARE(modeOf(logPath()), 0600);
        // Only the 524289-byte row is above the limit. Its old file was 0644 and has to be 0600
        // under its new name too.
        if (olderFile > AppLog::kRotateAboveBytes)
            QCOMPARE(modeOf(logPath() + QStringLiteral(".1")), 0600);
    }

    void unwritableFolderKeepsMemory()
    {
        // Opening a folder for writing fails for any user, root included, whereas permission bits
        // would not stop root.
        QDir(AppPaths::supportDir()).mkpath(QStringLiteral("quendal.log")); // a folder where the file should be
        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("t"), QStringLiteral("still here"));
        QVERIFY(AppLog::lines().constLast().endsWith(QStringLiteral("[t] still here")));
        // The start line is kept in memory although it could not be written, so it stands just
        // before the test's own line.
        QVERIFY(AppLog::lines().at(AppLog::lines().size() - 2).endsWith(startMessage()));
        QCOMPARE(AppLog::filePath(), QString());
        // With no file to write to, flush() has to report false instead of success, here within a
        // short limit of 10 ms.
        QVERIFY(!AppLog::flush(std::chrono::milliseconds(10)));
    }

    void crashCutsStackAt20()
    {
        QCoro::waitFor(AppLog::init());
        QStringList frames;
        // Thirty frames, "#0" to "#29". The first twenty are kept, so the last one left is "#19".
        for (int i = 0; i < 30; ++i)
            frames << QStringLiteral("#%1 frame").arg(i);
        AppLog::crash(QStringLiteral("uncaught"), QStringLiteral("boom"), frames.join(QLatin1Char('\n')));
        const QStringList lines = AppLog::lines();
        // crash() adds two entries to memory: the message marked CRASH, then the whole stack as a
        // single entry with line breaks inside.
        QCOMPARE(lines.at(lines.size() - 2).mid(9), QStringLiteral("[uncaught] CRASH: boom"));
        QCOMPARE(lines.constLast().mid(9), QStringLiteral("[uncaught] ") + frames.mid(0, 20).join(QLatin1Char('\n')));

        // crash() waits for the disk itself.
        QStringList file;
        for (const QString& line : readText(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            file << line;
        // One start line, one crash line and 20 frames make 22 lines in the file.
        QCOMPARE(file.size(), 1 + 1 + 20);
        QCOMPARE(file.constLast(), QStringLiteral("#19 frame"));

        // Without a stack there is no second entry, so the message itself is the last line.
        AppLog::crash(QStringLiteral("uncaught"), QStringLiteral("no stack"));
        QVERIFY(AppLog::lines().constLast().endsWith(QStringLiteral("[uncaught] CRASH: no stack")));
    }

    // After live, movie, series or timeshift in a URL, the next two path segments are replaced. In
    // a query, the values of username and password go while the keys stay. The user part before
    // the host becomes a single ***.
    void masking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("live path") << "http://h:8080/live/alice/s3cret/42.ts"
                                   << "http://h:8080/live/***/***/42.ts";
        QTest::newRow("movie path") << "https://h/movie/alice/s3cret/9.mkv"
                                    << "https://h/movie/***/***/9.mkv";
        QTest::newRow("series path") << "http://h/series/alice/s3cret/7.mp4"
                                     << "http://h/series/***/***/7.mp4";
        QTest::newRow("timeshift path") << "http://h/timeshift/alice/s3cret/120/2026-01-01:10-00/42.ts"
                                        << "http://h/timeshift/***/***/120/2026-01-01:10-00/42.ts";
        QTest::newRow("base path") << "http://h/xc/live/alice/s3cret/42.ts"
                                   << "http://h/xc/live/***/***/42.ts";
        // The %2F stays inside its segment. Decoding before the split would make "p/w&d" two
        // segments and leave part of the password standing.
        QTest::newRow("encoded password path") << "http://h/live/me%40x.com/p%2Fw%26d/42.ts"
                                               << "http://h/live/***/***/42.ts";
        QTest::newRow("api query") << "http://h/player_api.php?username=alice&password=s3cret&action=get_live_streams"
                                   << "http://h/player_api.php?username=***&password=***&action=get_live_streams";
        QTest::newRow("encoded password query") << "http://h/get.php?username=a%40b&password=p%26q%20r&type=m3u_plus"
                                                << "http://h/get.php?username=***&password=***&type=m3u_plus";
        QTest::newRow("query to the end") << "failed: http://h/player_api.php?password=s3cret"
                                          << "failed: http://h/player_api.php?password=***";
        QTest::newRow("upper-case key") << "http://h/x?PASSWORD=s3cret"
                                        << "http://h/x?PASSWORD=***";
        QTest::newRow("user info") << "http://alice:s3cret@h:8080/list.m3u"
                                   << "http://***@h:8080/list.m3u";
        // The password holds an @ itself, so the user part runs to the last @ before the host, not
        // to the first.
        QTest::newRow("user info with at") << "rtsp://alice:p@ss@cam/stream"
                                           << "rtsp://***@cam/stream";
        QTest::newRow("user info and path") << "http://a:b@h/live/alice/s3cret/1.ts"
                                            << "http://***@h/live/***/***/1.ts";
        QTest::newRow("two urls") << "from http://h/live/u1/p1/1.ts to http://h/movie/u2/p2/2.mp4"
                                  << "from http://h/live/***/***/1.ts to http://h/movie/***/***/2.mp4";
        // From here on the text must stay as it is: a marker word outside a URL, a mail address, a
        // movie path with too few segments for an account, and a file path without a scheme.
        QTest::newRow("plain text") << "channel /live/ started at 10:00"
                                    << "channel /live/ started at 10:00";
        QTest::newRow("mail address") << "contact me@example.com"
                                      << "contact me@example.com";
        QTest::newRow("url without secrets") << "https://h/movie/list.json?page=2"
                                             << "https://h/movie/list.json?page=2";
        QTest::newRow("local recording") << "/home/me/live/a/b/1.ts"
                                         << "/home/me/live/a/b/1.ts";
        QTest::newRow("empty") << ""
                               << "";
    }
    void masking()
    {
        QFETCH(QString, text);
        // QTEST fetches the "masked" column itself and compares it with the first argument.
        QTEST(AppLog::maskUrl(text), "masked");
    }

    // Panel exports put an account in the path with no marker before it.
    void knownAccountsAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("short form") << "http://h:8080/alice/s3cret/42"
                                    << "http://h:8080/***/***/42";
        // The pair is found by its two neighbouring segments alone, whatever the host and however
        // deep in the path.
        QTest::newRow("other host, deeper") << "https://cdn.example/hls/alice/s3cret/index.m3u8"
                                            << "https://cdn.example/hls/***/***/index.m3u8";
        QTest::newRow("encoded spelling") << "http://h/me%40x.com/p%2Fw%26d/4.ts"
                                          << "http://h/***/***/4.ts";
        QTest::newRow("last two segments") << "http://h/x/alice/s3cret"
                                           << "http://h/x/***/***";
        QTest::newRow("query and quotes kept") << "open \"http://h/alice/s3cret/42?t=1\" failed"
                                               << "open \"http://h/***/***/42?t=1\" failed";
        QTest::newRow("two urls") << "http://h/alice/s3cret/1 then http://g/alice/s3cret/2"
                                  << "http://h/***/***/1 then http://g/***/***/2";
        // The name alone is not enough: "alice" is left standing when the segment after it is not
        // her registered password.
        QTest::newRow("other password stays") << "http://h/alice/other/42"
                                              << "http://h/alice/other/42";
    }
    void knownAccountsAreMasked()
    {
        QFETCH(QString, text);
        AppLog::hideCredentials(QStringLiteral("alice"), QStringLiteral("s3cret"));
        AppLog::hideCredentials(QStringLiteral("me@x.com"), QStringLiteral("p/w&d"));
        // An empty password must not turn the name into a match by itself, which the "other
        // password stays" row would show.
        AppLog::hideCredentials(QStringLiteral("alice"), QString()); // nothing to hide
        QTEST(AppLog::maskUrl(text), "masked");
    }

    // Masking happens before a line is stored, for d() and for both the message and the stack of
    // crash(). Neither memory nor the file may ever hold the password.
    void everyLineIsMasked()
    {
        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("player"), QStringLiteral("open http://h/live/alice/s3cret/42.ts"));
        AppLog::crash(QStringLiteral("uncaught"),
                      QStringLiteral("GET http://h/player_api.php?username=alice&password=s3cret"),
                      QStringLiteral("at http://alice:s3cret@h/x"));
        QVERIFY(!AppLog::dump().contains(QStringLiteral("s3cret")));
        QVERIFY(!readText(logPath()).contains(QStringLiteral("s3cret")));
        // Proves that the file was written and read. An empty result would satisfy the check above
        // as well.
        QVERIFY(readText(logPath()).contains(QStringLiteral("open http://h/live/***/***/42.ts")));
    }

    // One huge stored value (a restored name of megabytes) must not land in the file whole at each
    // start: the line is cut at 4 KiB with a mark, on a character, after the credentials went.
    void longLinesAreCut_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cut");
        const QString secret = QStringLiteral("http://tv.example/get.php?username=alice&password=s3cret&x=");
        QTest::newRow("short") << QStringLiteral("active=\"Home\"") << false;
        // The prefix takes 20 bytes, nine for the stamp and eleven for "[playlist] ", so this line
        // is exactly 4096 bytes long. The next row makes 4097 and is cut.
        QTest::newRow("just fits") << QString(4096 - 20, QLatin1Char('a')) << false; // after "HH:mm:ss [playlist] "
        QTest::newRow("just over") << QString(4096 - 19, QLatin1Char('a')) << true;
        QTest::newRow("a megabyte after a URL") << secret + QString(1 << 20, QLatin1Char('n')) << true;
        QTest::newRow("Arabic, two bytes each") << QString(3000, QChar(0x0627)) << true;
        // 2000 emoji take 8000 bytes in UTF-8 but count as 4000 in QString::size(), which is the
        // number the mark has to name.
        QTest::newRow("emoji, four bytes each") << QString::fromUtf8("\xF0\x9F\x8E\x9E").repeated(2000) << true;
    }
    void longLinesAreCut()
    {
        QFETCH(QString, message);
        QFETCH(bool, cut);
        QCoro::waitFor(AppLog::init());
        AppLog::d(QStringLiteral("playlist"), message);
        AppLog::flush();
        // Read as raw bytes, because the limit counts bytes and decoding would hide a character
        // cut in half.
        const QByteArray file = [] {
            QFile f(logPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QList<QByteArray> lines = file.split('\n');
        // The file ends with a line break, so the last piece of the split is empty and the message
        // is the one before it. With the start line that makes at least three pieces.
        QVERIFY(lines.size() >= 3 && lines.last().isEmpty());
        const QByteArray& line = lines[lines.size() - 2];
        QVERIFY2(line.size() <= 4096, QByteArray::number(line.size()));
        // Half a character decodes to the replacement character and encodes back to different
        // bytes, so only whole characters survive the round trip.
        QCOMPARE(QString::fromUtf8(line).toUtf8(), line); // whole characters only
        // The number is the length of the message as it was handed in, before masking and cutting.
        const QString mark = QStringLiteral(" [line cut: %1 characters]").arg(message.size());
        QCOMPARE(QString::fromUtf8(line).endsWith(mark), cut);
        QVERIFY(!line.contains("s3cret") && !line.contains("alice"));
        QCOMPARE(AppLog::lines().last(), QString::fromUtf8(line)); // memory keeps the same line
        if (!cut)
            QVERIFY(QString::fromUtf8(line).endsWith(message));
    }

    // Four threads with 250 lines each give 1000 lines in the file after the start line, while
    // memory still holds its 800.
    void manyThreadsLoseNothing()
    {
        QCoro::waitFor(AppLog::init());
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 250; ++i)
                    AppLog::d(QStringLiteral("t%1").arg(t), QStringLiteral("n %1").arg(i));
            });
        for (auto& th : threads)
            th.join();
        // Flushed only after the join, when no thread can add another line.
        QVERIFY(AppLog::flush());
        QCOMPARE(fileMessages().size(), 1 + 1000);
        QCOMPARE(AppLog::lines().size(), 800);
    }

private:
    std::unique_ptr<TestHome> home_;
};

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_app_log.moc"
