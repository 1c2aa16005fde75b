/*
 * Checks UpdateService in two ways: pure functions get literal versions and documents, while
 * check() fetches a document from a fake server that each test loads first. An offer depends on
 * the build number, with the version breaking ties, and on a link being present. What check()
 * returns is then passed to launch(), which has the last word on the link. Tables come from the
 * _data slot of the same name, and init() and cleanup() run around each row, so no row sees the
 * server, home or clock of another.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/version.h"
#include "services/enrichment/enrichment_endpoint.h"
#include "services/update/update_service.h"

#include "fake_enrichment_server.h"
#include "test_home.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <optional>

namespace {

// waitFor keeps the event loop running until the coroutine ends, so the test can stay a plain
// function while the request is under way.
std::optional<UpdateInfo> check() { return QCoro::waitFor(UpdateService::check()); }

// The installed side of every table row: version 1.4.0, build 11.
QByteArray entry(const QByteArray& fields) { return "{\"platforms\":{\"linux\":{" + fields + "}}}"; }

// Goes through QJsonDocument instead of splicing text as entry() does, so links with characters
// that need escaping still give valid JSON.
QByteArray document(const QJsonObject& platforms)
{
    return QJsonDocument(QJsonObject{{"platforms", platforms}}).toJson(QJsonDocument::Compact);
}

// No version is given, so the build alone has to carry the offer. It must stay above the build
// number of the tested program: tests that expect nothing count on this document being a good
// offer otherwise.
QByteArray offer999(const QString& url) { return document({{"linux", QJsonObject{{"build", 999}, {"url", url}}}}); }

} // namespace

// Each test owns a fresh home and a fresh server, so request counts start from zero and a skipped
// build stored by one test cannot hide an offer in the next.
class TestUpdateService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    std::unique_ptr<FakeEnrichmentServer> service_;

private Q_SLOTS:
    void init()
    {
        // The home comes first, so that settings are already redirected when the server is
        // installed as the endpoint.
        home_ = std::make_unique<TestHome>();
        service_ = std::make_unique<FakeEnrichmentServer>();
        service_->install();
    }
    void cleanup()
    {
        // A scale set by checkFailuresGiveNone would otherwise carry over to the tests after it.
        Clock::reset();
        service_.reset();
        // The endpoint overrides are not members of this object, so destroying the server does not
        // clear them; they would go on naming an address that no longer answers.
        enrichment_endpoint::resetForTests();
        home_.reset();
    }

    void semverGreater_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("greater");
        // The rows ask for strictly greater, so equal versions must give false; otherwise an
        // installed version would count as newer than itself.
        QTest::newRow("patch") << "1.4.1"
                               << "1.4.0" << true;
        QTest::newRow("equal") << "1.4.0"
                               << "1.4.0" << false;
        QTest::newRow("lower") << "1.3.9"
                               << "1.4.0" << false;
        // A missing third part is filled up: 1.4 becomes 1.4.0, which is equal and therefore not
        // greater.
        QTest::newRow("missing part is 0") << "1.4"
                                           << "1.4.0" << false;
        // As text, "1.10.0" sorts before "1.9.0" because '1' comes before '9'; as numbers, 10
        // beats 9.
        QTest::newRow("numeric, not text order") << "1.10.0"
                                                 << "1.9.0" << true;
        QTest::newRow("major wins over minor") << "2.0.0"
                                               << "1.99.99" << true;
        // If the trailing 9 counted, the left side would win. Only three parts are compared, so
        // the two are equal.
        QTest::newRow("fourth part ignored") << "1.4.0.9"
                                             << "1.4.0" << false;
        // The third part is "0-beta", which is no number and counts as 0. A beta therefore equals
        // its release, and the row below still beats 1.4.9 on the second part, 5 against 4.
        QTest::newRow("beta reads as 0") << "1.5.0-beta"
                                         << "1.5.0" << false;
        QTest::newRow("beta against lower") << "1.5.0-beta"
                                            << "1.4.9" << true;
        QTest::newRow("text counts 0") << "x.y.z"
                                       << "0.0.0" << false;
        QTest::newRow("empty") << ""
                               << "0.0.1" << false;
    }
    void semverGreater()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, greater);
        QCOMPARE(UpdateService::semverGreater(a, b), greater);
    }

    // Which documents offer an update to 1.4.0 build 11 (offered build, or "-" for none).
    void offer_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("offeredBuild");
        QTest::newRow("higher build, same version") << entry(R"("build":12,"version":"1.4.0","url":"page")") << 12;
        // Builds are equal at 11, so the version decides: 1.4.1 is above 1.4.0.
        QTest::newRow("same build, higher version") << entry(R"("build":11,"version":"1.4.1","url":"page")") << 11;
        QTest::newRow("same build, same version") << entry(R"("build":11,"version":"1.4.0","url":"page")") << -1;
        QTest::newRow("same build, 1.4 against 1.4.0") << entry(R"("build":11,"version":"1.4","url":"page")") << -1;
        // The version is looked at on equal builds only. Build 10 is below 11, so 2.0.0 does not
        // help.
        QTest::newRow("lower build, higher version") << entry(R"("build":10,"version":"2.0.0","url":"page")") << -1;
        // 12.9 is cut to 12, which is still above 11. The entry has no version, so a higher build
        // is enough without one.
        QTest::newRow("fractional build truncated") << entry(R"("build":12.9,"url":"page")") << 12;
        // A number in quotes is not converted; the entry then has no usable build.
        QTest::newRow("build as text") << entry(R"("build":"12","url":"page")") << -1;
        QTest::newRow("no url") << entry(R"("build":12)") << -1;
        QTest::newRow("empty url") << entry(R"("build":12,"url":"")") << -1;
        QTest::newRow("only another platform")
            << QByteArray(R"({"platforms":{"macos":{"build":99,"url":"page"}}})") << -1;
        QTest::newRow("no platforms") << QByteArray(R"({"build":12})") << -1;
        QTest::newRow("platforms not an object") << QByteArray(R"({"platforms":[1]})") << -1;
        QTest::newRow("entry not an object") << QByteArray(R"({"platforms":{"linux":"12"}})") << -1;
        QTest::newRow("array document") << QByteArray("[]") << -1;
        QTest::newRow("not JSON") << QByteArray("<html>") << -1;
    }
    void offer()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, offeredBuild);
        const auto info = UpdateService::offer(document, QStringLiteral("1.4.0"), 11);
        // An int column cannot hold "no offer", so an empty result is mapped to -1, a value no row
        // uses as a build.
        QCOMPARE(info ? info->build : -1, offeredBuild);
    }

    // The document as served: every field of the offer, and the entry of this build's platform.
    void checkReadsTheServedDocument()
    {
        // One above the running build is the smallest number that counts as higher, whatever build
        // the tests are compiled with.
        const int next = AppVersion::buildNumber() + 1;
        const QJsonObject mac{{"build", next}, {"url", "https://store.test/mac"}};
        const QJsonObject ours{{"build", next},
                               {"version", "9.0.0"},
                               {"url", "https://dl.test/q.deb"},
                               {"mode", "store"},
                               {"notes", "Faster guide."}};
        // Both entries carry the same build and differ in their link, so the url comparison below
        // proves which of them was picked.
        service_->setVersion(document({{"macos", mac}, {"linux", ours}}));
        const auto info = check();
        QVERIFY(info);
        QCOMPARE(info->build, next);
        QCOMPARE(info->version, QStringLiteral("9.0.0"));
        QCOMPARE(info->url, QStringLiteral("https://dl.test/q.deb"));
        QCOMPARE(info->mode, QStringLiteral("store"));
        QVERIFY(info->isStore());
        QCOMPARE(info->notes, QStringLiteral("Faster guide."));
        QCOMPARE(info->currentVersion, AppVersion::version());
        QCOMPARE(service_->count(QStringLiteral("/v1/version")), 1);

        // Only the two required fields this time: mode falls back to "sideload", and version and
        // notes stay empty instead of failing the offer.
        service_->setVersion(document({{"linux", QJsonObject{{"build", next}, {"url", "https://dl.test/q"}}}}));
        const auto plain = check();
        QVERIFY(plain);
        QCOMPARE(plain->mode, QStringLiteral("sideload"));
        QVERIFY(!plain->isStore());
        QCOMPARE(plain->version, QString());
        QCOMPARE(plain->notes, QString());
    }

    // The preference moves the other enrichment clients, never the update offer.
    void checkUsesOnlyTheBuiltInAddress()
    {
        FakeEnrichmentServer other;
        // The other server holds a valid offer, so any path that led to it would show up as a
        // result and not merely in the count.
        other.setVersion(offer999("https://dl.test/q"));
        QVERIFY(Preferences::setString(pref::kEnrichmentUrl, other.baseUrl()));
        enrichment_endpoint::setBuildOverrideForTests(other.baseUrl());
        // The installed server was given no offer here. The counts then prove where the single
        // request went.
        QVERIFY(!check());
        QCOMPARE(other.count(QStringLiteral("/v1/version")), 0);
        QCOMPARE(service_->count(QStringLiteral("/v1/version")), 1);

        // With the built-in address cleared there is no fallback to the preference or the
        // override, although both still name a server with an offer.
        enrichment_endpoint::setBuiltInDefaultForTests(QString());
        QVERIFY(!check());
    }

    void checkFailuresGiveNone_data()
    {
        // The enum travels as an int, which needs no meta type registration, and is cast back in
        // the test.
        QTest::addColumn<int>("fault");
        QTest::newRow("404") << int(FakeEnrichmentServer::Fault::notFound);
        QTest::newRow("500") << int(FakeEnrichmentServer::Fault::serverError);
        QTest::newRow("invalid UTF-8") << int(FakeEnrichmentServer::Fault::invalidUtf8);
        QTest::newRow("wrong types") << int(FakeEnrichmentServer::Fault::wrongTypes);
        QTest::newRow("array") << int(FakeEnrichmentServer::Fault::notObject);
        QTest::newRow("stall") << int(FakeEnrichmentServer::Fault::stall);
        QTest::newRow("document past the size cap") << int(FakeEnrichmentServer::Fault::oversize);
    }
    void checkFailuresGiveNone()
    {
        QFETCH(int, fault);
        Clock::setScale(100); // the 8 s limit in 80 ms
        // The document itself is a good offer, so an empty result comes from the fault alone.
        service_->setVersion(offer999("https://dl.test/q"));
        service_->setFault(QStringLiteral("/v1/version"), FakeEnrichmentServer::Fault(fault));
        QElapsedTimer took;
        took.start();
        QVERIFY(!check());
        // QElapsedTimer measures real time, which the scale does not touch. A stalled request that
        // waited the full 8 s would overrun these 4 s, while the scaled one has ample room on a
        // slow machine.
        QVERIFY(took.elapsed() < 4000);
    }

    void skipHidesThatBuildAndOlder()
    {
        // Before anything is skipped, even build 0 must show: a missing mark may not be taken for
        // a stored 0, since 0 would then cover itself.
        QVERIFY(!QCoro::waitFor(UpdateService::isSkipped(0)));
        // One number is kept as an upper mark: after 12, builds 11 and 12 are hidden and 13 is
        // offered again.
        QCoro::waitFor(UpdateService::skip(12));
        QVERIFY(QCoro::waitFor(UpdateService::isSkipped(12)));
        QVERIFY(QCoro::waitFor(UpdateService::isSkipped(11)));
        QVERIFY(!QCoro::waitFor(UpdateService::isSkipped(13)));
    }

    // An offer's link is opened only as a web page: a document cannot make us run a file or script.
    void launchRefusesOtherSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///usr/bin/xterm";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("custom scheme") << "quendal-update://install";
        // The scheme is accepted here but the host is empty, so a check of the scheme alone would
        // let it through.
        QTest::newRow("no host") << "https:///path";
        // The bracket of the IPv6 address is never closed, which makes the URL invalid.
        QTest::newRow("does not parse") << "http://[::1";
    }
    void launchRefusesOtherSchemes()
    {
        QFETCH(QString, url);
        service_->setVersion(offer999(url));
        const auto info = check();
        QVERIFY(info);
        // check() hands the link on unchanged; the refusal happens in launch(), so whoever opens a
        // link must go through it.
        QCOMPARE(info->url, url);
        QVERIFY(!QCoro::waitFor(UpdateService::launch(*info)));
    }
};

// Runs under QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
