/*
 * Checks how the three kinds of login input, a pasted link, typed fields and a picked playlist
 * file, become either an account record or an error message. Data tables hold the input and one
 * expected string; describe() folds the result into that same form, so success and failure rows
 * share a comparison. Links that carry credentials yield server, user and password, while plain
 * playlists keep their link or path as the server, with a marker user and no password. File rows
 * are written to a temporary directory that outlives the table.
 */
#include "services/user/login_input.h"
#include "test_home.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// "name|server|username|password" for a record, or the error text.
QString describe(const LoginInput& in)
{
    // The error is consulted only when there is no record, so a row expecting a record also proves
    // that parsing succeeded.
    if (!in.config)
        return in.error;
    const XtreamConfig& c = *in.config;
    // An empty password still leaves its separator, which is why the plain playlist rows end in a
    // bar.
    return QStringList{c.name, c.server, c.username, c.password}.join(QLatin1Char('|'));
}

// Matched in full, line breaks included, so rewording the message means changing this constant
// too.
const QString kCouldNotParse = QStringLiteral("Could not parse URL.\nPaste an M3U playlist link or an Xtream URL:\n"
                                              "http://host:port/get.php?username=X&password=Y&type=m3u_plus");

} // namespace

// The directory is a member because Qt Test runs fileMode_data once and then fileMode per row:
// files written while building the table must still exist when the rows are read.
class TestLoginInput : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Returns the full path of the new file. QFile buffers its writes, and its destructor flushes
    // them on return, before anyone opens the path. A failure aborts the run, as the QVERIFY
    // macros cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

    // Produces one header line plus two lines per channel, so count 19 gives 39 lines. The default
    // stem holds neither get.php nor a /live/ path, so these links carry no credentials for the
    // parser to find.
    static QByteArray channels(int count, const QByteArray& urlStem = "http://cdn.example/ch")
    {
        QByteArray out = "#EXTM3U\n";
        for (int i = 0; i < count; ++i)
            out += "#EXTINF:-1 group-title=\"News\",Channel " + QByteArray::number(i) + "\n" + urlStem +
                   QByteArray::number(i) + ".m3u8\n";
        return out;
    }

private Q_SLOTS:
    void urlMode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Marks a record as a plain playlist rather than an Xtream account; the server field then
        // holds the whole link.
        const QString m3u = XtreamConfig::kM3uUser;

        // The name is the bare host, while the server keeps scheme and port but drops the path and
        // query.
        QTest::newRow("get.php with a port") << "http://tv.example:8080/get.php?username=bob&password=pw&type=m3u_plus"
                                             << "tv.example|http://tv.example:8080|bob|pw";
        QTest::newRow("get.php without a port") << "http://tv.example/get.php?username=bob&password=pw"
                                                << "tv.example|http://tv.example|bob|pw";
        QTest::newRow("player_api.php, https") << "https://tv.example/player_api.php?username=bob&password=pw"
                                               << "tv.example|https://tv.example|bob|pw";
        // Stream links carry the account in their path: after the kind come user, password and
        // stream id, so /series/bob/pw/77.mkv gives bob and pw.
        QTest::newRow("series link on https, no port") << "https://tv.example/series/bob/pw/77.mkv"
                                                       << "tv.example|https://tv.example|bob|pw";
        QTest::newRow("live link on 8080") << "http://tv.example:8080/live/bob/pw/12.ts"
                                           << "tv.example|http://tv.example:8080|bob|pw";
        // Credentials are percent-decoded, b%40b to b@b and p%2Fw to p/w. The path has to be split
        // first, since decoding early would turn the password into two segments.
        QTest::newRow("movie link, encoded credentials") << "http://tv.example/movie/b%40b/p%2Fw/5.mp4"
                                                         << "tv.example|http://tv.example|b@b|p/w";
        QTest::newRow("https link to .m3u8") << "https://lists.example/tv/all.m3u8"
                                             << "lists.example|https://lists.example/tv/all.m3u8|" + m3u + "|";
        // Without credentials the link counts as a playlist even though it has no .m3u ending, and
        // its query must survive because it selects the list.
        QTest::newRow("http link, no credentials") << "http://lists.example/playlist?id=3"
                                                   << "lists.example|http://lists.example/playlist?id=3|" + m3u + "|";
        // The scheme need not be http when the query supplies both credentials; it is carried into
        // the server unchanged.
        QTest::newRow("other scheme naming get.php") << "rtmp://tv.example/get.php?username=bob&password=pw"
                                                     << "tv.example|rtmp://tv.example|bob|pw";
        // Without a scheme the text is refused, even when get.php and credentials follow the host
        // as in the next row.
        QTest::newRow("bare host") << "tv.example" << kCouldNotParse;
        QTest::newRow("host and get.php, no scheme") << "tv.example/get.php?username=bob&password=pw" << kCouldNotParse;
        // A valid link somewhere inside the pasted text is not enough; the text as a whole has to
        // be a link.
        QTest::newRow("pasted playlist text") << "#EXTM3U\n#EXTINF:-1,One\nhttp://cdn.example/1.ts" << kCouldNotParse;

        // A port goes only when it is its own scheme's default.
        QTest::newRow("http on 443 keeps it") << "http://tv.example:443/live/bob/pw/1.ts"
                                              << "tv.example|http://tv.example:443|bob|pw";
        // Port 80 is the default for http, not https. Dropping it here would send the client to
        // 443 instead.
        QTest::newRow("https on 80 keeps it") << "https://tv.example:80/live/bob/pw/1.ts"
                                              << "tv.example|https://tv.example:80|bob|pw";
        QTest::newRow("https on 443 drops it") << "https://tv.example:443/live/bob/pw/1.ts"
                                               << "tv.example|https://tv.example|bob|pw";
        QTest::newRow("http on 80 drops it") << "http://tv.example:80/live/bob/pw/1.ts"
                                             << "tv.example|http://tv.example|bob|pw";
        // IPv6 hosts keep their brackets, in query links and in stream links.
        QTest::newRow("IPv6 stream link") << "http://[2001:db8::7]:8080/live/bob/pw/1.ts"
                                          << "2001:db8::7|http://[2001:db8::7]:8080|bob|pw";
        // The display name loses the brackets, but the server needs them to tell the address's
        // colons from the one before the port.
        QTest::newRow("IPv6 get.php") << "http://[::1]:8090/get.php?username=bob&password=pw"
                                      << "::1|http://[::1]:8090|bob|pw";
    }
    void urlMode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(login_input::fromUrl(text)), expected);
    }

    void xtreamMode_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString required = QStringLiteral("Server, username and password are required");

        QTest::newRow("host:port gets http") << "tv.example:8080"
                                             << "bob"
                                             << "pw"
                                             << "My IPTV|http://tv.example:8080|bob|pw";
        QTest::newRow("https stays") << "https://tv.example"
                                     << "bob"
                                     << "pw"
                                     << "My IPTV|https://tv.example|bob|pw";
        // Surrounding blanks go from the three fields, but the trailing slash of the server stays
        // as typed.
        QTest::newRow("trimmed") << "  http://tv.example/ "
                                 << " bob "
                                 << " pw "
                                 << "My IPTV|http://tv.example/|bob|pw";
        // Guards against testing for the letters "http" alone: this host starts with them, yet has
        // no scheme and must still get one.
        QTest::newRow("host beginning with http") << "httpbox.example:8080"
                                                  << "bob"
                                                  << "pw"
                                                  << "My IPTV|http://httpbox.example:8080|bob|pw";
        QTest::newRow("blanks pass, then are empty") << "  "
                                                     << " "
                                                     << "pw"
                                                     << "My IPTV|http://||pw";
        // This row and the two after it blank one field at a time, so dropping any single check
        // makes a row fail.
        QTest::newRow("empty server") << ""
                                      << "bob"
                                      << "pw" << required;
        QTest::newRow("empty username") << "tv.example"
                                        << ""
                                        << "pw" << required;
        QTest::newRow("empty password") << "tv.example"
                                        << "bob"
                                        << "" << required;
    }
    void xtreamMode()
    {
        QFETCH(QString, server);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(describe(login_input::fromFields(server, username, password)), expected);
    }

    void fileMode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString m3u = XtreamConfig::kM3uUser;

        QByteArray getOnLine3 = channels(30);
        getOnLine3.insert(getOnLine3.indexOf('\n', getOnLine3.indexOf('\n') + 1) + 1,
                          "  http://panel.example:8080/get.php?username=ann&password=sec&type=m3u_plus  \n");
        QTest::newRow("get.php link on line 3")
            << write("get3.m3u", getOnLine3) << "panel.example|http://panel.example:8080|ann|sec";

        // The account link sits behind 19 ordinary channels, so a scan that gave up after the
        // first few lines would miss it and treat the file as a plain playlist. Its CRLF ending
        // must not end up in the parsed link.
        QByteArray liveOnLine40 = channels(19); // 39 lines, then the stream link
        liveOnLine40 += "http://panel.example:2095/live/ann/sec/40.ts\r\n";
        QTest::newRow("/live/ link on line 40")
            << write("live40.m3u", liveOnLine40) << "panel.example|http://panel.example:2095|ann|sec";

        // A playlist without account links is kept by path: the file name, space and extension
        // included, becomes the name, and the full path becomes the server.
        const QString plain = write("plain list.m3u8", channels(5));
        QTest::newRow("plain #EXTM3U") << plain << "plain list.m3u8|" + plain + "|" + m3u + "|";
        // The second line starts with "http" without being a link, so that prefix must not make
        // the text pass as a playlist.
        QTest::newRow("not M3U") << write("notes.txt", "just some notes\nhttp is not a link\n")
                                 << "Not a valid M3U playlist file.";
        // The byte e9 opens a multi-byte sequence in UTF-8, but a line break follows it. The file
        // is refused, although its header and link are fine, rather than loaded with a damaged
        // channel name.
        QTest::newRow("invalid UTF-8") << write("latin1.m3u", "#EXTM3U\n#EXTINF:-1,Caf\xe9\nhttp://cdn.example/1.ts\n")
                                       << "Error: The file is not valid UTF-8 text";
        QTest::newRow("missing file") << dir.filePath("gone.m3u") << "File not found";
        // Would fill the memory, or block the screen until someone writes to it.
        QTest::newRow("a device") << "/dev/zero"
                                  << "Error: /dev/zero is not a regular file";
        const QString fifo = dir.filePath("pipe.m3u");
        // The FIFO has no writer, so the file type must be checked before opening it for reading.
        // QVERIFY leaves the data function on failure, so later rows would not be added.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QTest::newRow("a FIFO") << fifo << "Error: " + fifo + " is not a regular file";
        QTest::newRow("none picked") << QString() << "Select an M3U file first";

        // Real playlists: a byte-order mark and CRLF lines, and junk before the header.
        const QString bom = testDataDir() + QStringLiteral("/m3u/smolnp-IPTVru_film_d-tv_bom-crlf.m3u");
        // A byte-order mark may precede the header without spoiling it; the next row shows that
        // other text in front of it does.
        QTest::newRow("real, BOM and CRLF") << bom << "smolnp-IPTVru_film_d-tv_bom-crlf.m3u|" + bom + "|" + m3u + "|";
        QTest::newRow("real, junk before the header")
            << testDataDir() + QStringLiteral("/m3u/Free-TV_playlist_nigeria_junk-before-header.m3u8")
            << "Not a valid M3U playlist file.";
    }
    void fileMode()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(describe(login_input::fromFile(path)), expected);
    }

    // The check looks at the very start of the text and does not trim, so one leading space is
    // enough to refuse it. The same words behind an http scheme do not count either.
    void pairingTexts()
    {
        QVERIFY(login_input::looksLikePairing(QStringLiteral("quendal://pair?v=1&h=10.0.0.2")));
        QVERIFY(!login_input::looksLikePairing(QStringLiteral(" quendal://pair")));
        QVERIFY(!login_input::looksLikePairing(QStringLiteral("http://quendal/pair")));
    }
};

// These tests need no windows, so a core application is enough. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestLoginInput)
#include "tst_login_input.moc"
