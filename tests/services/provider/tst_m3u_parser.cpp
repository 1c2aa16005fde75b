/*
 * Covers the playlist reader from single lines to files of several megabytes, and the recognition
 * of provider links. The same text is fed in several ways (whole, line by line, cut into parts,
 * from a file), and the resulting lists must be equal, so a change to one path has to keep the
 * others in step. Small tables fix the rules for titles, URLs, groups and byte-order marks; real
 * playlists then check counts and names. Parsing bytes does not ask for a header, while parseFile
 * refuses a file without one.
 */
#include "services/provider/m3u_parser.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestM3uParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is read in three ways by entries(), so an input added here also tests the
    // incremental reader and the cuts into parts.
    void entries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("urls");

        QTest::newRow("lf") << "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n#EXTINF:-1,Two\nhttp://a/2\n"
                            << QStringList{"One", "Two"} << QStringList{"http://a/1", "http://a/2"};
        QTest::newRow("crlf") << "#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://a/1\r\n#EXTINF:-1,Two\r\nhttp://a/2\r\n"
                              << QStringList{"One", "Two"} << QStringList{"http://a/1", "http://a/2"};
        // The last line has no line end either, and its entry must still come out.
        QTest::newRow("bom") << QString(QChar(0xFEFF)) + "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1" << QStringList{"One"}
                             << QStringList{"http://a/1"};
        // An entry is finished by its URL line, so an "#EXTINF" that never gets one leaves nothing
        // behind.
        QTest::newRow("extinf at end of file") << "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n#EXTINF:-1,Lost\n"
                                               << QStringList{"One"} << QStringList{"http://a/1"};
        // While an entry waits for its URL, another "#EXTINF" does not replace it: "Second" is
        // dropped, not given a URL of its own.
        QTest::newRow("two extinf in a row take the first")
            << "#EXTM3U\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://a/1\n"
            << QStringList{"First"} << QStringList{"http://a/1"};
        // Other "#" lines and empty lines may stand between an entry and its URL without ending
        // it; the URL itself is trimmed.
        QTest::newRow("option lines skipped")
            << "#EXTM3U\n#EXTINF:-1,One\n#EXTVLCOPT:http-referrer=x\n#KODIPROP:a=b\n\n  http://a/1  \n"
            << QStringList{"One"} << QStringList{"http://a/1"};
        QTest::newRow("comma in title")
            << "#EXTM3U\n#EXTINF:-1 group-title=\"Films\",The Good, the Bad and the Ugly\nhttp://a/1"
            << QStringList{"The Good, the Bad and the Ugly"} << QStringList{"http://a/1"};
        QTest::newRow("comma in title, no attributes") << "#EXTM3U\n#EXTINF:-1,Help, I shrank\nhttp://a/1"
                                                       << QStringList{"Help, I shrank"} << QStringList{"http://a/1"};
        // The first comma is not the separator when attributes follow it: the title begins after
        // the comma behind the last quoted value.
        QTest::newRow("attributes after the first comma")
            << "#EXTM3U\n#EXTINF:-1, tvg-id=\"\" tvg-name=\"\" group-title=\"General\",CBC Sofra\nhttp://a/1"
            << QStringList{"CBC Sofra"} << QStringList{"http://a/1"};
        // What follows the comma is a second run of attributes with no comma after it, so the
        // title is whatever remains behind the last quoted value, without the "-1".
        QTest::newRow("attributes repeated after the comma")
            << "#EXTM3U\n#EXTINF:-1 tvg-id=\"\" group-title=\"UAE\",-1 tvg-logo=\"x\" group-title=\"UAE\" MBC "
               "Bollywood\nhttp://a/1"
            << QStringList{"MBC Bollywood"} << QStringList{"http://a/1"};
        // A comma between quotes separates nothing; splitting there would make the title start
        // with "like Gecko)".
        QTest::newRow("comma inside an attribute value")
            << "#EXTM3U\n#EXTINF:-1 user-agent=\"Mozilla/5.0 (KHTML, like Gecko)\",Aruba TV\nhttp://a/1"
            << QStringList{"Aruba TV"} << QStringList{"http://a/1"};
        // A missing title does not cost the entry: it is kept with an empty one, because it has a
        // URL.
        QTest::newRow("no comma at all") << "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\"\nhttp://a/1" << QStringList{""}
                                         << QStringList{"http://a/1"};
        QTest::newRow("comma last") << "#EXTM3U\n#EXTINF:-1,\nhttp://a/1" << QStringList{""}
                                    << QStringList{"http://a/1"};
        // Blanks are trimmed around the line, before the comma and at both ends of the title, but
        // the three inside it stay.
        QTest::newRow("odd spacing") << "#EXTM3U\n   #EXTINF:0   ,   Spaced   Out   \n\thttp://a/1\t"
                                     << QStringList{"Spaced   Out"} << QStringList{"http://a/1"};
        // Blanks around a title are trimmed as QString trims them, inside and outside ASCII.
        QTest::newRow("blanks around titles")
            << QString("#EXTM3U\n#EXTINF:-1,\v\f Tabbed\t\nhttp://a/1\n#EXTINF:-1,\u00A0Wide\u3000\nhttp://a/2\n"
                       "#EXTINF:-1, Caf\u00E9 \nhttp://a/3\n#EXTINF:-1,\u2003\nhttp://a/4")
            << QStringList{"Tabbed", "Wide", "Caf\u00E9", ""}
            << QStringList{"http://a/1", "http://a/2", "http://a/3", "http://a/4"};
        // QString drops a byte-order mark only at the very start of what it reads, before the trim.
        QTest::newRow("byte-order mark in a title")
            << QString("#EXTM3U\n#EXTINF:-1, \uFEFFAfter a blank\nhttp://a/1\n#EXTINF:-1,\uFEFF First\nhttp://a/2\n"
                       "#EXTINF:-1,\u00A0\uFEFFAfter a wide blank\u00A0\nhttp://a/3")
            << QStringList{QChar(0xFEFF) + QString("After a blank"), "First",
                           QChar(0xFEFF) + QString("After a wide blank")}
            << QStringList{"http://a/1", "http://a/2", "http://a/3"};
        // Playlists joined into one file keep the second's mark at the head of a line: a blank,
        // never a URL line of its own nor one that hides a "#".
        QTest::newRow("byte-order marks at line heads")
            << QString("#EXTM3U\n#EXTINF:-1,One\n\uFEFF\n\uFEFF\uFEFF #EXTVLCOPT:x\n \uFEFFhttp://a/1\uFEFF\n"
                       "\uFEFF#EXTM3U\n\uFEFF#EXTINF:-1,Two\n\u00A0\uFEFF#KODIPROP:y\nhttp://a/2\n"
                       "#EXTINF:-1,Three\n\uFEFF#EXTINF:-1,Four\nhttp://a/3")
            << QStringList{"One", "Two", "Three"} << QStringList{"http://a/1", "http://a/2", "http://a/3"};
        // A URL counts only while an entry is waiting for one, so the stray line neither makes an
        // entry nor is given to the next.
        QTest::newRow("url without extinf ignored")
            << "#EXTM3U\nhttp://stray\n#EXTINF:-1,One\nhttp://a/1" << QStringList{"One"} << QStringList{"http://a/1"};
    }
    void entries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, urls);
        // This result is the reference for the two other ways of reading below, so it is first
        // checked against the table.
        const auto list = M3uParser::parse(text);
        QStringList gotTitles, gotUrls;
        for (const auto& c : list) {
            gotTitles << c.title;
            gotUrls << c.url;
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotUrls, urls);

        // Read a line at a time, as pieces of a file come: the same entries.
        const QByteArray utf8 = text.toUtf8();
        M3uReader reader;
        // Each piece runs through its newline. For "a\nb" the pieces are bytes 0 to 1 and then
        // byte 2, where no newline is found and the end of the text is used.
        for (qsizetype at = 0; at < utf8.size();) {
            const qsizetype nl = utf8.indexOf('\n', at);
            const qsizetype end = nl < 0 ? utf8.size() : nl + 1;
            reader.add(utf8.mid(at, end - at)); // a copy that is gone once added
            at = end;
        }
        // take() comes after the last piece, since an entry whose URL line has no newline can be
        // completed only once the input is known to be over.
        QCOMPARE(reader.take(), list);

        // Cut into parts read on threads of their own, wherever the cuts fall: the same entries.
        for (int parts = 2; parts <= 6; ++parts)
            QCOMPARE(M3uParser::parseUtf8InParts(utf8, parts), list);
    }

    void attributes()
    {
        const auto list = M3uParser::parse(
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"film.a\" tvg-logo=\"http://l/a.png\" group-title=\"|FR| Cinema\" "
            "tvg-id=\"film.b\",Film A\nhttp://h/movie/u/p/7.mkv\n");
        QCOMPARE(list.size(), 1);
        const M3uChannel& c = list.first();
        QCOMPARE(c.title, QStringLiteral("Film A"));
        QCOMPARE(c.groupTitle, QStringLiteral("|FR| Cinema"));
        // The country is not an attribute in the file: it is taken from the "|FR|" at the head of
        // the group.
        QCOMPARE(c.country, QStringLiteral("FR"));
        QCOMPARE(c.tvgLogo, QStringLiteral("http://l/a.png"));
        QCOMPARE(c.tvgId, QStringLiteral("film.b")); // a later duplicate wins
    }

    // A text field past 64 KiB as stored is cut as it is read, never inside a character; the
    // entry itself and the ones after it are read as usual.
    void longFieldsAreCut_data()
    {
        QTest::addColumn<QByteArray>("unit"); // the name repeats it
        // The four numbers fit one cut at 32768 bytes of UTF-8. That many bytes give at most 32768
        // UTF-16 units, or 64 KiB in memory.
        QTest::addColumn<int>("expected");    // UTF-16 units kept
        QTest::newRow("ASCII") << QByteArray("a") << 32768;
        // 32768 / 2 = 16384 characters of one unit each.
        QTest::newRow("two bytes a character") << QByteArray("\xC3\xA9") << 16384;
        // 10922 characters take 32766 bytes; one more would need 32769, so the last two bytes stay
        // unused and no character is split.
        QTest::newRow("three bytes a character") << QByteArray("\xE2\x82\xAC") << 10922;
        // 32768 / 4 = 8192 characters, each a surrogate pair, hence 16384 units.
        QTest::newRow("four bytes a character") << QByteArray("\xF0\x9F\x8E\xAC") << 16384;
    }
    void longFieldsAreCut()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, expected);
        QByteArray name;
        // 200 KiB is over six times the cut, so the limit is well passed for each unit length.
        while (name.size() < 200 * 1024)
            name += unit;
        // The long text stands both in an attribute and in the title, so the two fields are cut in
        // the same line and the rest of the line must still be understood.
        const QByteArray text = "#EXTM3U\n#EXTINF:-1 tvg-logo=\"http://l/" + name + "\" group-title=\"G\"," + name +
                                "\nhttp://h/1.ts\n#EXTINF:-1,After\nhttp://h/2.ts\n";
        for (const auto& list : {M3uParser::parseUtf8(text), M3uParser::parseUtf8InParts(text, 3)}) {
            QCOMPARE(list.size(), 2);
            QCOMPARE(list[0].title.size(), expected);
            // A cut inside a character would end the title in a replacement character, and it
            // would no longer be a prefix of the name.
            QVERIFY(QString::fromUtf8(name).startsWith(list[0].title));
            // The logo's nine-character prefix shifts where its cut falls, so only the upper bound
            // is checked.
            QVERIFY(list[0].tvgLogo.size() <= 32768);
            // Proves that the overlong line was consumed to its end and did not spill into the
            // next entry.
            QCOMPARE(list[1].title, QStringLiteral("After"));
        }
    }

    // Entries of one group share its texts; each entry still reads its own group and country.
    void groupsPerEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("countries");
        // The second entry repeats the first's group, the case where sharing applies; both must
        // still read the full text and country.
        QTest::newRow("one group twice") << "#EXTM3U\n#EXTINF:-1 group-title=\"|FR| Cin\u00e9ma\",A\nhttp://a/1\n"
                                            "#EXTINF:-1 group-title=\"|FR| Cin\u00e9ma\",B\nhttp://a/2\n"
                                         << QStringList{"|FR| Cin\u00e9ma", "|FR| Cin\u00e9ma"}
                                         << QStringList{"FR", "FR"};
        // The group goes A, B, A. "Sport" has no country, so the "UK" of the entry before must not
        // linger, and it has to be back for the third.
        QTest::newRow("groups in turn") << "#EXTM3U\n#EXTINF:-1 group-title=\"|UK| News\",A\nhttp://a/1\n"
                                           "#EXTINF:-1 group-title=\"Sport\",B\nhttp://a/2\n"
                                           "#EXTINF:-1 group-title=\"|UK| News\",C\nhttp://a/3\n"
                                        << QStringList{"|UK| News", "Sport", "|UK| News"}
                                        << QStringList{"UK", "", "UK"};
        // An absent group and an empty one read the same, and neither may stop the next entry from
        // setting its own.
        QTest::newRow("absent, empty, then set")
            << "#EXTM3U\n#EXTINF:-1,A\nhttp://a/1\n#EXTINF:-1 group-title=\"\",B\nhttp://a/2\n"
               "#EXTINF:-1 group-title=\"|DE| Sport\",C\nhttp://a/3\n"
            << QStringList{"", "", "|DE| Sport"} << QStringList{"", "", "DE"};
        // A line ending in a non-breaking space is trimmed into a buffer the next line reuses.
        QTest::newRow("line trimmed through a copy")
            << "#EXTM3U\n#EXTINF:-1 group-title=\"|DE| Sport\",A\u00a0\nhttp://a/1\n"
               "#EXTINF:-1 group-title=\"|IT| Calcio\",B\u00a0\nhttp://a/2\n"
               "#EXTINF:-1 group-title=\"|DE| Sport\",C\nhttp://a/3\n"
            << QStringList{"|DE| Sport", "|IT| Calcio", "|DE| Sport"} << QStringList{"DE", "IT", "DE"};
    }
    void groupsPerEntry()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, countries);
        QStringList gotGroups, gotCountries;
        for (const auto& c : M3uParser::parse(text)) {
            // Read after the whole text has been parsed, so a shared text overwritten by a later
            // line would show up here.
            gotGroups << c.groupTitle;
            gotCountries << c.country;
        }
        QCOMPARE(gotGroups, groups);
        QCOMPARE(gotCountries, countries);
    }

    void groupCountry_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("country");
        // The tag is two bars around the letters with a blank after them; the rows below vary one
        // of these conditions at a time.
        QTest::newRow("plain") << "|FR| Cinema"
                               << "FR";
        QTest::newRow("star") << QString("|AR| \u2605 Movies") << "AR";
        // A non-breaking space serves as the blank after the closing bar.
        QTest::newRow("nbsp") << QString("|DE|\u00A0Sport") << "DE";
        // With nothing behind the closing bar there is no country; the next row adds a single
        // blank and has one.
        QTest::newRow("nothing after") << "|FR|"
                                       << "";
        QTest::newRow("one blank after") << "|FR| "
                                         << "FR";
        QTest::newRow("brackets do not count") << "[FR] Cinema"
                                               << "";
        // The tag may stand anywhere in the group, and the first from the left wins.
        QTest::newRow("leftmost") << "x |UK| a |US| b"
                                  << "UK";
        // "||" holds no letters and must not end the search, which goes on to "|IT|".
        QTest::newRow("empty bars then tag") << "|| |IT| Calcio"
                                             << "IT";
        // The letters have to be ASCII, so "É" does not count even though it is a letter.
        QTest::newRow("non-ascii word") << QString("|\u00C9T| x") << "";
        QTest::newRow("none") << "News"
                              << "";
    }
    void groupCountry()
    {
        QFETCH(QString, group);
        QFETCH(QString, country);
        QCOMPARE(M3uParser::groupCountry(group), country);
    }

    void header_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QByteArray("#EXTM3U\n") << true;
        // Blanks and line ends before the marker are skipped, and attributes may follow it on its
        // line.
        QTest::newRow("leading blanks") << QByteArray(" \r\n\t#EXTM3U x-tvg-url=\"\"\n") << true;
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF#EXTM3U\r\n") << true;
        // Anything else in front makes the header invalid, even with the marker later on the same
        // line.
        QTest::newRow("junk before") << QByteArray("nya#EXTM3U\n") << false;
        QTest::newRow("lower case") << QByteArray("#extm3u\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void header()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QCOMPARE(M3uParser::hasHeader(text), ok);
    }

    void detectType_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        // The query holds "type=m3u_plus", which would also fit the m3uUrl rule of a later row, so
        // the script name must be tested first.
        QTest::newRow("get.php") << "http://h:8080/get.php?username=a&password=b&type=m3u_plus"
                                 << int(PlaylistType::xtreamUrl);
        QTest::newRow("player_api") << "  http://h/player_api.php?username=a " << int(PlaylistType::xtreamUrl);
        // The script name is enough; no scheme is needed.
        QTest::newRow("xmltv") << "h/xmltv.php" << int(PlaylistType::xtreamUrl);
        // The content holds an address too, so the header has to decide before any test for links.
        QTest::newRow("content") << "#EXTM3U\n#EXTINF:-1,A\nhttp://x" << int(PlaylistType::m3uContent);
        QTest::newRow("m3u8 name") << "list.m3u8" << int(PlaylistType::m3uUrl);
        QTest::newRow("type=m3u") << "h/x?type=m3u" << int(PlaylistType::m3uUrl);
        // Nothing in the path hints at a playlist: the scheme alone makes it an M3U link.
        QTest::newRow("https") << "https://example.org/tv" << int(PlaylistType::m3uUrl);
        QTest::newRow("word") << "hello" << int(PlaylistType::unknown);
        // The scheme is compared with regard to case, and nothing else in this text points to a
        // link.
        QTest::newRow("upper-case scheme") << "HTTP://h/tv" << int(PlaylistType::unknown);
    }
    void detectType()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(M3uParser::detectType(text)), type);
    }

    void parseXtreamUrl_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The server is scheme, host and port; path and query are left out.
        QTest::newRow("port kept") << "http://tv.example.com:8080/get.php?username=u1&password=p1&type=m3u_plus" << true
                                   << "http://tv.example.com:8080"
                                   << "u1"
                                   << "p1";
        // 80 is the default for http, so this link gives the same server text as one written
        // without a port.
        QTest::newRow("default port dropped")
            << "http://tv.example.com:80/get.php?username=u&password=p" << true << "http://tv.example.com"
            << "u"
            << "p";
        // The parameters are found by name, in either order, and the unknown "x" is ignored.
        QTest::newRow("https, path dropped")
            << "https://h.example/a/b/player_api.php?password=p&username=u&x=1" << true << "https://h.example"
            << "u"
            << "p";
        // Splitting at "&" has to come before decoding, or the "%26" inside the password would end
        // it. A plain "+" stays a plus and does not become a blank as in form data.
        QTest::newRow("encoded credentials")
            << "http://h/get.php?username=a%40b&password=p%26q%2Br+s" << true << "http://h"
            << "a@b"
            << "p&q+r+s";
        QTest::newRow("no password") << "http://h:8080/get.php?username=u" << false << ""
                                     << ""
                                     << "";
        // A parameter that is present but empty is accepted, unlike the missing one in the row
        // above.
        QTest::newRow("empty password counts") << "http://h/get.php?username=u&password=" << true << "http://h"
                                               << "u"
                                               << "";
        QTest::newRow("not a url") << "hello world" << false << ""
                                   << ""
                                   << "";
    }
    void parseXtreamUrl()
    {
        QFETCH(QString, link);
        QFETCH(bool, found);
        const auto c = M3uParser::parseXtreamUrl(link);
        QCOMPARE(c.has_value(), found);
        // Leaves before the optional is dereferenced; the other columns are blank in such rows.
        if (!found)
            return;
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QCOMPARE(c->server, server);
        QCOMPARE(c->username, user);
        QCOMPARE(c->password, password);
        // The name is the host alone, without the port: "tv.example.com" in the first row.
        QCOMPARE(c->name, QUrl(link).host());
    }

    // Every real playlist: one entry per "#EXTINF" line that has a URL line after it, names intact.
    void realPlaylists_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("header");
        const QDir dir(testDataDir() + QStringLiteral("/m3u"));
        QTest::newRow("us") << dir.filePath("iptv-org_channels-us_2021-08-16.m3u") << 3246 << true;
        QTest::newRow("ar two extinf") << dir.filePath("iptv-org_channels-ar_2021-01.m3u") << 47 << true;
        QTest::newRow("bom crlf") << dir.filePath("smolnp-IPTVru_film_d-tv_bom-crlf.m3u") << 577 << true;
        // The junk spoils the header, not the entries: parsing the bytes still gives 18, while
        // parseFile refuses the file.
        QTest::newRow("junk header") << dir.filePath("Free-TV_playlist_nigeria_junk-before-header.m3u8") << 18 << false;
        // 385 "#EXTINF" lines, of which 106 stand right before another one and share its URL.
        QTest::newRow("arabic crlf") << dir.filePath("bekhedda5-ARAB-IPTV_ARABIPTV_crlf-arabic.m3u") << 279 << true;
        QTest::newRow("kodiprop") << dir.filePath("jnk22-kodinerds-iptv_dash_tv_main_kodiprop.m3u") << 11 << true;
        QTest::newRow("extgrp udp") << dir.filePath("smolnp-IPTVru_IPTVru_extgrp-udp.m3u") << 83 << true;
    }
    void realPlaylists()
    {
        QFETCH(QString, file);
        QFETCH(int, entries);
        QFETCH(bool, header);
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = f.readAll();
        QCOMPARE(M3uParser::hasHeader(bytes), header);
        const auto list = M3uParser::parseUtf8(bytes);
        // In the "arabic crlf" row, 385 lines less the 106 that stand right before another leave
        // 279.
        QCOMPARE(list.size(), entries);
        // Entries that share a URL line never go to two parts.
        for (int parts : {3, 16})
            QCOMPARE(M3uParser::parseUtf8InParts(bytes, parts), list);
        for (const auto& c : list) {
            QVERIFY(!c.url.isEmpty());
            // A URL starting with "#" would mean that a comment or option line had been taken for
            // the address.
            QVERIFY(!c.url.startsWith(QLatin1Char('#')));
            // The replacement character appears when bytes are decoded wrongly, for instance after
            // a cut within a character.
            QVERIFY(!c.title.contains(QChar::ReplacementCharacter));
        }
        const M3uParser::File read = M3uParser::parseFile(file);
        QCOMPARE(read.error, header ? QString() : QStringLiteral("Not a valid M3U playlist"));
        QCOMPARE(read.badContent, !header);
        // The lists are compared only when the file is accepted; a refused one returns no entries,
        // as fileRefusals checks.
        if (header)
            QCOMPARE(read.entries, list);
    }

    // A file of many pieces: every real playlist over and over, after a byte-order mark, with a
    // title longer than a piece; the same entries as a parse of the whole text.
    void largeFileReadInPieces()
    {
        QByteArray bytes("\xEF\xBB\xBF#EXTM3U\r\n");
        const QDir dir(testDataDir() + QStringLiteral("/m3u"));
        const QStringList files = dir.entryList({QStringLiteral("*.m3u"), QStringLiteral("*.m3u8")});
        // Whole rounds are added until 6 MiB is passed. The long entry comes in at round 3, so the
        // sample files together have to stay under about 2 MiB, or the loop ends before it is
        // added.
        for (int round = 0; bytes.size() < 6 * 1024 * 1024; ++round) {
            for (const QString& name : files) {
                QFile f(dir.filePath(name));
                QVERIFY(f.open(QIODevice::ReadOnly));
                // The extra newline keeps the last URL of a file without a final line end from
                // running into the next file's first line. Byte-order marks of the samples land at
                // line heads this way.
                bytes += f.readAll() + "\n";
            }
            // A title of 1.5 MiB cannot fit in one piece, so the reader must carry an unfinished
            // line across pieces; the field limit then shortens it alike in both results.
            if (round == 3)
                bytes += "#EXTINF:-1 group-title=\"Long\"," + QByteArray(1536 * 1024, 'L') + "\nhttp://h/long.ts\n";
        }
        TestHome home;
        const QString path = home.file(QStringLiteral("large.m3u"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
        // Closing writes out what QFile still buffers; without it parseFile could see a shorter
        // file.
        out.close();

        const M3uParser::File read = M3uParser::parseFile(path);
        QCOMPARE(read.error, QString());
        const QList<M3uChannel> whole = M3uParser::parseUtf8(bytes);
        // Two empty lists would be equal as well, so the count makes sure there is something to
        // compare.
        QVERIFY(whole.size() > 15000);
        // Compared before the lists, so a lost or doubled entry is reported as two numbers.
        QCOMPARE(read.entries.size(), whole.size());
        QCOMPARE(read.entries, whole);
        QCOMPARE(M3uParser::parseUtf8InParts(bytes, 1), whole); // a text this long is read in parts
    }

    void fileRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // "%1" is the file's path
        QTest::addColumn<bool>("badContent");
        // 3 MiB of good entries put the bad byte of the rows below beyond the first piece, so a
        // check of the file's start alone would miss it.
        QByteArray entries;
        while (entries.size() < 3 * 1024 * 1024)
            entries += "#EXTINF:-1,Channel\nhttp://h/1.ts\n";
        // 0xE9 is followed by a newline, where UTF-8 needs a continuation byte, so decoding has to
        // fail.
        const QByteArray latin1("#EXTINF:-1,Caf\xe9\nhttp://h/2.ts\n");
        QTest::newRow("empty") << QByteArray() << "Not a valid M3U playlist" << true;
        QTest::newRow("no header") << entries << "Not a valid M3U playlist" << true;
        // The whole file is text or not, wherever the fault lies, header or none.
        QTest::newRow("not UTF-8 far in") << "#EXTM3U\n" + entries + latin1 << "%1 is not valid UTF-8 text" << true;
        // The encoding error takes precedence over the missing header, so the reader may not stop
        // at the first line just because the header is absent.
        QTest::newRow("not UTF-8 far in, no header") << entries + latin1 << "%1 is not valid UTF-8 text" << true;
        // These bytes are a signal to the test and are never written. badContent is false because
        // the path, not the text, is at fault.
        QTest::newRow("not a file") << QByteArray("(a folder)") << "%1 is not a regular file" << false;
    }

    void fileRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(bool, badContent);
        TestHome home;
        const QString path = home.file(QStringLiteral("bad.m3u"));
        if (bytes == "(a folder)") {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file object lives only in this branch, so it is closed and flushed before
            // parseFile opens the path.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const M3uParser::File read = M3uParser::parseFile(path);
        // arg() is called only when "%1" is present, as Qt prints a warning when there is no
        // marker to replace.
        QCOMPARE(read.error, error.contains(QLatin1String("%1")) ? error.arg(path) : error);
        QCOMPARE(read.badContent, badContent);
        // Good entries read before the fault are withheld too: a caller gets either a full list or
        // an error.
        QVERIFY(read.entries.isEmpty());
    }

    void realNamesIntact()
    {
        QFile f(testDataDir() + QStringLiteral("/m3u/smolnp-IPTVru_film_d-tv_bom-crlf.m3u"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto list = M3uParser::parseUtf8(f.readAll());
        // The comma follows the first word, so a title cut at the last comma would lose that word
        // and not match.
        const QString wanted = QStringLiteral("Помогите, я уменьшил свою училку! [ГЕРМАНИЯ/2015]");
        bool found = false;
        for (const auto& c : list)
            found = found || c.title == wanted;
        QVERIFY2(found, "a Cyrillic title with a comma keeps its first half");

        QFile ae(testDataDir() + QStringLiteral("/m3u/iptv-org_channels-ae_2019-07.m3u"));
        QVERIFY(ae.open(QIODevice::ReadOnly));
        const auto aeList = M3uParser::parseUtf8(ae.readAll());
        // The real line behind the "attributes repeated after the comma" row: the title must come
        // out without the second run of attributes.
        QVERIFY(std::any_of(aeList.begin(), aeList.end(),
                            [](const M3uChannel& c) { return c.title == QLatin1String("MBC Bollywood"); }));
        // The group mixes Latin and Arabic letters, and is compared in full, so a loss in decoding
        // the attribute would show.
        QVERIFY(std::any_of(aeList.begin(), aeList.end(),
                            [](const M3uChannel& c) { return c.groupTitle == QStringLiteral("UAE (ماراتيين)"); }));
    }
};

// No GUI is needed, so a core application is enough. The .moc include has to follow the class,
// because moc's output refers to it.
QTEST_GUILESS_MAIN(TestM3uParser)
#include "tst_m3u_parser.moc"
