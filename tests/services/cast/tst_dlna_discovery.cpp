// DLNA discovery against a loopback SSDP responder and scripted descriptions: the search bytes,
// which LOCATIONs are followed, and how a description becomes a renderer (or does not).
#include "base/pref_keys.h"
#include "fake_renderer.h"
#include "loopback_server.h"
#include "test_home.h"
#include "wait_task.h"

#include "base/app_log.h"
#include "base/preferences.h"
#include "services/cast/dlna_description.h"
#include "services/cast/dlna_service.h"

#include <QHostAddress>
#include <QtTest>

namespace {

// Both strings go in unescaped, so callers pass text that is already valid XML. This also lets a
// row pass two spaces as the control URL.
QByteArray service(const QByteArray& type, const QByteArray& control)
{
    return "<service><serviceType>" + type + "</serviceType><controlURL>" + control + "</controlURL></service>";
}

// The name argument is a whole friendlyName element, not just its text; an empty one leaves the
// element out. The bytes are not re-encoded, which namesDecode() needs to put Latin-1 into the
// document, and the prolog names no encoding. Rows that need URLBase, a DTD or nested devices
// write out their XML instead.
QByteArray device(const QByteArray& name, const QByteArray& services)
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>" + name + "<serviceList>" +
           services + "</serviceList></device></root>";
}

// The service type that makes a device a renderer here: the media server row has a control URL but
// not this type, and yields nothing.
const QByteArray kTransport = "urn:schemas-upnp-org:service:AVTransport:1";

} // namespace

class TstDlnaDiscovery : public QObject {
    Q_OBJECT

    TestHome home_;

private Q_SLOTS:
    // QtTest calls this before each test function and each data row. The log must start empty
    // because later tests count how often a message occurs in it. Preferences are not reset here,
    // so a test that calls discover() sets the group and port itself.
    void init()
    {
        DlnaService::resetForTests();
        AppLog::clear();
    }

    void searchMessagesAreExact()
    {
        const auto messages = dlna_description::searchMessages();
        // QCOMPARE leaves the function on a mismatch, so the at() calls below cannot run past the
        // end of the list.
        QCOMPARE(messages.size(), 2);
        // Spelled out by hand so that a change to any header, line end or the closing empty line
        // shows up. discoverOnLoopback() compares the datagrams it receives with searchMessages()
        // itself, so only this test pins the actual bytes.
        QCOMPARE(messages.at(0),
                 QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                            "MX: 3\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n"));
        QCOMPARE(messages.at(1),
                 QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                            "MX: 3\r\nST: ssdp:all\r\n\r\n"));
    }

    void locations_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper case, padded")
            << QByteArray("HTTP/1.1 200 OK\r\nLOCATION:  http://a/d.xml \r\n\r\n") << QStringList{"http://a/d.xml"};
        QTest::newRow("mixed case") << QByteArray("HTTP/1.1 200 OK\r\nLocation:http://a/d.xml\r\n")
                                    << QStringList{"http://a/d.xml"};
        // There is no status line in this datagram, yet both values are expected, in the order
        // they were sent.
        QTest::newRow("two in one answer") << QByteArray("location: http://a/1\r\nlocation: http://a/2\r\n")
                                           << QStringList{"http://a/1", "http://a/2"};
        // Only CRLF ends a line. Here the text up to the CRLF is one line whose header name is X,
        // so the LOCATION after the bare LF is part of its value and is not found.
        QTest::newRow("bare LF is one line") << QByteArray("X: 1\nLOCATION: http://a/d\r\n") << QStringList{};
        QTest::newRow("none") << QByteArray("HTTP/1.1 200 OK\r\nST: ssdp:all\r\n\r\n") << QStringList{};
    }
    void locations()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, expected);
        QCOMPARE(dlna_description::locations(datagram), expected);
    }

    void followedLocations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("followed");
        // The port plays no part in the check: 1400 is accepted although the sender is given as an
        // address alone.
        QTest::newRow("http on the sender") << "http://192.168.1.20:1400/xml/d.xml"
                                            << "192.168.1.20" << true;
        QTest::newRow("https on the sender") << "https://192.168.1.20/d.xml"
                                             << "192.168.1.20" << true;
        QTest::newRow("another host") << "http://192.168.1.99/d.xml"
                                      << "192.168.1.20" << false;
        QTest::newRow("a public host") << "http://203.0.113.7/d.xml"
                                       << "192.168.1.20" << false;
        // The host has to be the sender's address in the URL itself; a name is refused even though
        // it could resolve to that address.
        QTest::newRow("a name, not the sender's address") << "http://router.local/d.xml"
                                                          << "192.168.1.20" << false;
        QTest::newRow("file") << "file:///etc/passwd"
                              << "192.168.1.20" << false;
        // The host is right here, so the scheme alone decides: of the schemes in these rows, only
        // http and https are followed.
        QTest::newRow("ftp on the sender") << "ftp://192.168.1.20/d.xml"
                                           << "192.168.1.20" << false;
        QTest::newRow("credentials in it") << "http://u:p@192.168.1.99/d.xml"
                                           << "192.168.1.20" << false;
        // The bracket opens an IPv6 literal that is never closed, so there is no valid URL to take
        // a host from.
        QTest::newRow("garbage") << "http://[zz/d.xml"
                                 << "192.168.1.20" << false;
    }
    void followedLocations()
    {
        QFETCH(QString, location);
        QFETCH(QString, sender);
        QFETCH(bool, followed);
        QCOMPARE(dlna_description::isFollowable(location, QHostAddress(sender)), followed);
    }

    // A row has one of four results: a renderer, a read error, a skip with a reason, or nothing at
    // all. The last has an empty name and both flags false, and means that the document was
    // readable but describes no usable renderer.
    void descriptions_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");    // "" when no renderer results
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("error");      // a read failure ("failed to read")
        QTest::addColumn<bool>("skipped");    // read, refused with a reason

        const QString sonos = QStringLiteral("http://192.168.1.20:1400/xml/device_description.xml");
        // The control path has no leading slash and gets one after scheme, host and port. Ordinary
        // URL resolution would keep the description's directory and produce
        // /xml/upnp/control/AVTransport1 instead. The blanks around the friendly name are trimmed
        // as well.
        QTest::newRow("relative control: origin, slash, text")
            << device("<friendlyName> Den TV </friendlyName>", service(kTransport, "upnp/control/AVTransport1"))
            << sonos << "Den TV"
            << "http://192.168.1.20:1400/upnp/control/AVTransport1" << false << false;
        QTest::newRow("URLBase and the description's path are not used")
            << QByteArray("<root><URLBase>http://10.0.0.1:9/base/</URLBase><device><friendlyName>A</friendlyName>"
                          "<serviceList>" +
                          service(kTransport, "/ctl") + "</serviceList></device></root>")
            << sonos << "A"
            << "http://192.168.1.20:1400/ctl" << false << false;
        // Only the host has to match; the service may listen on another port, and 5000 is kept
        // rather than replaced by 1400.
        QTest::newRow("absolute control on the same host")
            << device("<friendlyName>A</friendlyName>", service(kTransport, "http://192.168.1.20:5000/av")) << sonos
            << "A"
            << "http://192.168.1.20:5000/av" << false << false;
        // The description is well formed, so this counts as skipped and not as an error: commands
        // would otherwise go to a host other than the one that described itself.
        QTest::newRow("absolute control on another host")
            << device("<friendlyName>A</friendlyName>", service(kTransport, "http://10.0.0.5/av")) << sonos << ""
            << "" << false << true;
        // Resolved as a URL reference, the two slashes would switch the host to 10.0.0.5. Since
        // the text is only appended to the origin, it stays a path on 192.168.1.20.
        QTest::newRow("relative text that names another host")
            << device("<friendlyName>A</friendlyName>", service(kTransport, "//10.0.0.5/av")) << sonos << "A"
            << "http://192.168.1.20:1400//10.0.0.5/av" << false << false;
        // The fallback name is the host without its port, while the control URL keeps 1400.
        QTest::newRow("no friendlyName: the host") << device("", service(kTransport, "/ctl")) << sonos << "192.168.1.20"
                                                   << "http://192.168.1.20:1400/ctl" << false << false;
        // The CDATA section and the plain text after it are joined into one name. The bare
        // ampersand is legal only because it stands inside CDATA.
        QTest::newRow("CDATA in the name")
            << device("<friendlyName><![CDATA[Tom & Jerry]]> TV</friendlyName>", service(kTransport, "/c")) << sonos
            << "Tom & Jerry TV"
            << "http://192.168.1.20:1400/c" << false << false;
        // Media servers are ordinary answers to a search for ssdp:all, so one without the service
        // is passed over with neither an error nor a reason.
        QTest::newRow("media server without AVTransport")
            << device("<friendlyName>NAS</friendlyName>",
                      service("urn:schemas-upnp-org:service:ContentDirectory:1", "/cd"))
            << sonos << ""
            << "" << false << false;
        // Name and control URL may come from different devices. The name is the outer device's,
        // the first in the document; the control URL belongs to the first AVTransport service at
        // any depth, so /inner wins over /second and RenderingControl is passed over.
        QTest::newRow("the first AVTransport service, in an embedded device")
            << QByteArray("<root><device><friendlyName>Outer</friendlyName><serviceList>" +
                          service("urn:schemas-upnp-org:service:RenderingControl:1", "/rc") +
                          "</serviceList><deviceList><device><friendlyName>Inner</friendlyName><serviceList>" +
                          service(kTransport, "/inner") + service(kTransport, "/second") +
                          "</serviceList></device></deviceList></device></root>")
            << sonos << "Outer"
            << "http://192.168.1.20:1400/inner" << false << false;
        // The local name is controlURL, but the u: prefix makes it a different element, so the
        // service counts as having no control URL.
        QTest::newRow("a prefixed controlURL does not count")
            << device("<friendlyName>A</friendlyName>",
                      "<service><serviceType>" + kTransport +
                          "</serviceType><u:controlURL xmlns:u=\"x\">/c</u:controlURL></service>")
            << sonos << ""
            << "" << false << false;
        // Two blanks trim to nothing. Without this rule the origin plus a slash would pass for a
        // control URL.
        QTest::newRow("empty controlURL")
            << device("<friendlyName>A</friendlyName>", service(kTransport, "  ")) << sonos << ""
            << "" << false << false;
        // Expanded, b would be four times the ten letters of a, 40 in all, and further levels
        // would multiply again. The document is refused as a read failure, so the otherwise valid
        // service in it is not used.
        QTest::newRow("a DTD is refused")
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                   "<root><device><friendlyName>&b;</friendlyName><serviceList>" +
                   service(kTransport, "/c") + "</serviceList></device></root>")
            << sonos << ""
            << "" << true << false;
        // The elements are never closed, so the parser reaches the end too early and reports an
        // error instead of an empty result.
        QTest::newRow("not XML") << QByteArray("<root><device>") << sonos << ""
                                 << "" << true << false;
    }
    void descriptions()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, control);
        QFETCH(bool, error);
        QFETCH(bool, skipped);
        const auto r = dlna_description::read(QString::fromUtf8(xml), QUrl(url));
        // Only the presence of an error or reason is compared, so their wording can change without
        // touching the table.
        QCOMPARE(!r.error.isEmpty(), error);
        QCOMPARE(!r.skipped.isEmpty(), skipped);
        // An empty name in the row stands for no device, which is why the missing friendlyName row
        // has to expect the host instead.
        QCOMPARE(r.device.has_value(), !name.isEmpty());
        if (r.device) {
            QCOMPARE(r.device->name, name);
            QCOMPARE(r.device->controlUrl, control);
        }
    }

    void namesDecode_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        const QByteArray utf8 = QStringLiteral("Salon télé").toUtf8();
        QTest::newRow("UTF-8 declared") << QByteArray("text/xml; charset=\"utf-8\"") << utf8 << "Salon télé";
        // This row and the last one share the same content type, so the bytes alone decide. In
        // UTF-8 é is C3 A9; in Latin-1 it is a single E9, which followed by a plain letter is not
        // valid UTF-8, so the text has to be read as Latin-1.
        QTest::newRow("UTF-8, no charset") << QByteArray("text/xml") << utf8 << "Salon télé";
        QTest::newRow("Latin-1 declared")
            << QByteArray("text/xml; charset=ISO-8859-1") << QStringLiteral("Salon télé").toLatin1() << "Salon télé";
        QTest::newRow("Latin-1 bytes, no charset")
            << QByteArray("text/xml") << QStringLiteral("Salon télé").toLatin1() << "Salon télé";
    }
    void namesDecode()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        const QByteArray xml = device("<friendlyName>" + bytes + "</friendlyName>", service(kTransport, "/c"));
        // read() takes text, not bytes, so the charset must be settled by decode() first.
        const auto r = dlna_description::read(dlna_description::decode(xml, QString::fromLatin1(contentType)),
                                              QUrl(QStringLiteral("http://127.0.0.1:1/d.xml")));
        QVERIFY(r.device);
        QCOMPARE(r.device->name, name);
    }

    // The whole search against a responder on 127.0.0.1: resend, dedup, refusals, order.
    void discoverOnLoopback()
    {
        SsdpResponder responder;
        FakeRenderer first(QStringLiteral("Living room"));
        FakeRenderer second(QStringLiteral("Bedroom"));
        LoopbackServer other;
        // A second description of the first renderer: same control URL, so one renderer.
        other.route(QStringLiteral("/alias.xml"),
                    LoopbackServer::Reply::text(
                        device("<friendlyName>Alias</friendlyName>", service(kTransport, first.controlUrl().toUtf8())),
                        "text/xml"));
        // Reachable but missing: it must neither end the search nor add a renderer.
        other.route(QStringLiteral("/gone.xml"), LoopbackServer::Reply::withStatus(404));
        QUrl alias = other.url(QStringLiteral("/alias.xml"));
        // 127.0.0.2 is not the sender (127.0.0.1): never fetched.
        QUrl stranger = second.descriptionUrl();
        // Port and path stay those of the second renderer, so only the host check keeps this URL
        // from being followed.
        stranger.setHost(QStringLiteral("127.0.0.2"));
        // The order matters: results follow it. The first two answers carry the same URL under
        // differently cased headers, the alias comes after the renderer it duplicates, and the
        // valid second renderer comes last, so everything refused before it must not stop the
        // search.
        responder.setAnswers({SsdpResponder::answerWithLocation(first.descriptionUrl().toString()),
                              SsdpResponder::answerWithLocation(first.descriptionUrl().toString(), "Location"),
                              SsdpResponder::answerWithLocation(other.url(QStringLiteral("/gone.xml")).toString()),
                              SsdpResponder::answerWithLocation(alias.toString(), "location"),
                              SsdpResponder::answerWithLocation(stranger.toString()),
                              SsdpResponder::answerWithLocation(QStringLiteral("file:///etc/passwd")),
                              SsdpResponder::answerWithLocation(second.descriptionUrl().toString())});
        // The search goes to the loopback responder instead of the multicast group, on the port
        // the responder was given.
        Preferences::setString(pref::kDlnaGroup, QStringLiteral("127.0.0.1"));
        Preferences::setInt(pref::kDlnaPort, responder.port());

        QElapsedTimer took;
        took.start();
        const QList<DlnaDevice> found = waitTask(DlnaService::discover());
        // All answers are available early, yet the search must keep listening for its full 4
        // seconds so that slow devices are heard.
        QVERIFY2(took.elapsed() >= 4000, qPrintable(QString::number(took.elapsed())));

        const auto sent = dlna_description::searchMessages();
        // The pair of messages goes out twice, in the same order, because a UDP datagram can be
        // lost.
        QCOMPARE(responder.received(), (QList<QByteArray>{sent.at(0), sent.at(1), sent.at(0), sent.at(1)}));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).name, QStringLiteral("Living room"));
        QCOMPARE(found.at(0).controlUrl, first.controlUrl());
        QCOMPARE(found.at(1).name, QStringLiteral("Bedroom"));
        // The URL was announced twice, but repeated LOCATIONs are dropped before fetching.
        QCOMPARE(first.server().count(QStringLiteral("/desc.xml")), 1);
        // The alias has a URL of its own, so it must be fetched once; only its control URL then
        // shows that it is the first renderer again.
        QCOMPARE(other.count(QStringLiteral("/alias.xml")), 1);
        QCOMPARE(second.server().count(QStringLiteral("/desc.xml")), 1); // only through 127.0.0.1
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(QStringLiteral("found \"Living room\" control=") + first.controlUrl()), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("ignored LOCATION file:///etc/passwd")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("ignored LOCATION ") + stranger.toString()), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("gone.xml")), qPrintable(log)); // a 404 is skipped silently
    }

    // A flood of answers is followed only so far: the descriptions are read one after the other.
    void locationsAreCapped()
    {
        SsdpResponder responder;
        LoopbackServer many;
        many.route(QStringLiteral("/*"), LoopbackServer::Reply::withStatus(404));
        QList<QByteArray> answers;
        // Forty different URLs, so removing duplicates cannot bring the number below the limit.
        for (int i = 0; i < 40; ++i)
            answers << SsdpResponder::answerWithLocation(many.url(QStringLiteral("/d%1.xml").arg(i)).toString());
        responder.setAnswers(answers);
        Preferences::setString(pref::kDlnaGroup, QStringLiteral("127.0.0.1"));
        Preferences::setInt(pref::kDlnaPort, responder.port());
        QVERIFY(waitTask(DlnaService::discover()).isEmpty());
        QCOMPARE(many.requests().size(), 32);
        // Following in order, the 32 requests are d0 to d31; d32 to d39 are never asked for.
        QCOMPARE(many.requests().constLast().path, QStringLiteral("/d31.xml"));
        // Eight URLs are over the limit, but the message is logged once, not for each of them.
        QCOMPARE(AppLog::dump().count(QStringLiteral("more than 32 LOCATIONs: the rest are not followed")), 1);
    }

    void descriptionFailuresAreLogged()
    {
        SsdpResponder responder;
        LoopbackServer slow;
        LoopbackServer::Reply never = LoopbackServer::Reply::text("<root/>");
        // A negative delay leaves the request unanswered, so only the reader's own time limit can
        // end it.
        never.delayMs = -1;
        slow.route(QStringLiteral("/slow.xml"), never);
        slow.route(QStringLiteral("/moved.xml"), LoopbackServer::Reply::redirect("http://127.0.0.2/d.xml"));
        // The slow description comes first, so the redirect is reached only if the search goes on
        // after a timeout.
        responder.setAnswers({SsdpResponder::answerWithLocation(slow.url(QStringLiteral("/slow.xml")).toString()),
                              SsdpResponder::answerWithLocation(slow.url(QStringLiteral("/moved.xml")).toString())});
        Preferences::setString(pref::kDlnaGroup, QStringLiteral("127.0.0.1"));
        Preferences::setInt(pref::kDlnaPort, responder.port());
        QElapsedTimer took;
        took.start();
        QVERIFY(waitTask(DlnaService::discover()).isEmpty());
        // That makes about 8 seconds, with 3 more as room for a busy machine.
        QVERIFY(took.elapsed() < 11000); // 4 s of listening, then at most 4 s for the slow one
        const QString log = AppLog::dump();
        QVERIFY2(log.contains(QStringLiteral("failed to read ") + slow.url(QStringLiteral("/slow.xml")).toString() +
                              QStringLiteral(": timed out")),
                 qPrintable(log));
        // The reason is not compared here, only that the failure is logged under the announced URL
        // and not the redirect's target.
        QVERIFY2(log.contains(QStringLiteral("failed to read ") + slow.url(QStringLiteral("/moved.xml")).toString()),
                 qPrintable(log));
    }

    void firstSendFailing()
    {
        // An IPv6 target from the IPv4 socket: the send fails here, nothing leaves the machine.
        Preferences::setString(pref::kDlnaGroup, QStringLiteral("::1"));
        Preferences::setInt(pref::kDlnaPort, 9);
        QElapsedTimer took;
        took.start();
        QVERIFY(waitTask(DlnaService::discover()).isEmpty());
        // Well below the 4 seconds of listening: when the first send fails, the search ends at
        // once instead of waiting for answers that cannot come.
        QVERIFY(took.elapsed() < 2000);
        // One error only, so the remaining messages are not tried and logged in turn.
        QCOMPARE(AppLog::dump().count(QStringLiteral("discovery error: ")), 1);
    }
};

QTEST_GUILESS_MAIN(TstDlnaDiscovery)
#include "tst_dlna_discovery.moc"
