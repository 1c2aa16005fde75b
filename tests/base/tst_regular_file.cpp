/*
 * Checks regular_file::readLines(), which hands a file to a callback in pieces, against the
 * whole-file regular_file::read(). Each test writes a generated playlist into its own temporary
 * directory, watches what the callback receives and compares that with the bytes written. The
 * cases cover where pieces are cut, stopping early, and paths or sizes that both functions must
 * refuse with the same message.
 */
#include "base/regular_file.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Cuts the text to exactly the asked size, so the last line may stop anywhere and lack its
// newline. That lets kMiB and kMiB + 1 differ by a single byte.
QByteArray lines(qsizetype bytes)
{
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "#EXTINF:-1,Channel " + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + ".ts\n";
    out.truncate(bytes);
    return out;
}

// Returns an empty path when the file can't be opened or written in full. The name is fixed, so a
// second call with the same directory replaces the first file.
QString write(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class TestRegularFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void piecesEndAtLineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one line, no newline") << QByteArray("#EXTM3U");
        QTest::newRow("exactly one piece") << lines(kMiB);
        QTest::newRow("one byte past a piece") << lines(kMiB + 1);
        QTest::newRow("several pieces") << lines(5 * kMiB + 123);
        // Longer than a piece: it arrives whole, in a piece grown for it.
        QTest::newRow("a line of 2.5 MiB") << lines(kMiB) + QByteArray(5 * kMiB / 2, 'x') + "\n" + lines(kMiB / 3);
        QTest::newRow("newlines only") << QByteArray(3 * kMiB, '\n');
    }

    void piecesEndAtLineEnds()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = write(dir, bytes);
        QByteArray whole;
        QList<qsizetype> sizes;
        bool allEndLines = true;
        const QString error = regular_file::readLines(path, [&](QByteArrayView piece, qint64 fileBytes) {
            if (fileBytes != bytes.size())
                return false;
            // Looks at the text gathered before this piece is added, so it tests the end of the
            // previous piece. The last one goes untested, since a file may end without a newline.
            if (!sizes.isEmpty())
                allEndLines = allEndLines && whole.endsWith('\n');
            sizes << piece.size();
            whole += piece;
            return true;
        });
        QCOMPARE(error, QString());
        QCOMPARE(whole, bytes); // and so no piece went missing or came twice
        QVERIFY(allEndLines);
        // Tiny pieces would pass the checks above too; this demands at least 524288 bytes from
        // each piece but the last, which holds whatever remains.
        for (qsizetype i = 0; i + 1 < sizes.size(); ++i)
            QVERIFY2(sizes[i] >= kMiB / 2, qPrintable(QString::number(sizes[i])));
        QCOMPARE(regular_file::read(path).bytes.value_or(QByteArray("unread")), bytes);
    }

    void stopsWhenAsked()
    {
        QTemporaryDir dir;
        const QString path = write(dir, lines(4 * kMiB));
        int pieces = 0;
        // The first call yields 1 < 2 and goes on, the second 2 < 2 and stops. Stopping is no
        // error, so the returned text stays empty.
        QCOMPARE(regular_file::readLines(path, [&](QByteArrayView, qint64) { return ++pieces < 2; }), QString());
        QCOMPARE(pieces, 2);
    }

    // The same refusals as a whole read, before any byte is handed over.
    void refusals()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe.m3u"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString big = write(dir, lines(2 * kMiB));
        const QList<std::pair<QString, qint64>> cases{
            {dir.filePath(QStringLiteral("gone.m3u")), regular_file::kMaxPlaylistBytes},
            {dir.path(), regular_file::kMaxPlaylistBytes},
            {fifo, regular_file::kMaxPlaylistBytes},
            {QStringLiteral("/dev/zero"), regular_file::kMaxPlaylistBytes},
            {big, kMiB}};
        for (const auto& [path, cap] : cases) {
            bool handed = false;
            const QString error = regular_file::readLines(
                path, [&](QByteArrayView, qint64) { return handed = true; }, cap);
            QCOMPARE(error, regular_file::read(path, cap).error);
            QVERIFY2(!error.isEmpty(), qPrintable(path));
            QVERIFY(!handed);
        }
        QVERIFY(regular_file::readLines(
                    big, [](QByteArrayView, qint64) { return true; }, 1024 * 1024)
                    .contains(QLatin1String("larger than 1 MiB")));
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
