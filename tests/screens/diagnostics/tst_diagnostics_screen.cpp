/*
 * Runs the connection diagnostics state against two loopback servers and checks its rows, banner,
 * report and closing mid-run. Before a test, init() starts both servers, stores the address of one
 * as the probe address and gives the other its panel and account routes; open() then builds a
 * state on that provider's URL and starts a run. A test that needs another outcome changes the
 * preference or a route after init() and before the run starts. Runs advance through the event
 * loop, so their ends are awaited with QTRY macros, while checks straight after a call see its
 * synchronous effect.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "screens/diagnostics/diagnostics_screen.h"
#include "services/ui/app_locale.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include "loopback_server.h"
#include "test_home.h"
#include "ui_scene.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The QML module is linked in statically, so its plugin must be imported by hand; without it
// "import Quendal" in the scenes below would not resolve.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

// With this account reply the fifth row, "Account / login", passes; two tests hold it back to stop
// a run at that row.
const QByteArray kActive = R"({"user_info":{"status":"Active","active_cons":"0","max_connections":"1"}})";

// Keeps row order, so one comparison covers how many rows there are, their order and their
// outcomes.
QStringList states(const DiagnosticsScreenState& s)
{
    QStringList out;
    for (const QVariant& row : s.checkList())
        out << row.toMap().value(QStringLiteral("state")).toString();
    return out;
}

} // namespace

// The screen's state against a provider on loopback: the rows while a run goes on, the banner,
// the report on the clipboard, and a run that outlives its screen.
class TestDiagnosticsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home_;
    // No routes are set on it: a listening port is enough for the first row to pass, and a closed
    // port in its place ends the run there.
    std::unique_ptr<LoopbackServer> resolver_;
    std::unique_ptr<LoopbackServer> provider_;

    // Reads the port of the current provider_, so it is valid from init() until cleanup().
    XtreamConfig config() const
    {
        return XtreamConfig{QStringLiteral("Main"), provider_->url(QStringLiteral("/")).toString(),
                            QStringLiteral("viewer"), QStringLiteral("pa55word")};
    }
    // The config has to be set before initState(), which starts the run at once; the returned
    // state is already running.
    std::unique_ptr<DiagnosticsScreenState> open()
    {
        auto s = std::make_unique<DiagnosticsScreenState>();
        s->setConfig(config());
        s->initState();
        return s;
    }

private Q_SLOTS:
    // One home serves all the tests, so init() has to write the probe address anew: the servers'
    // ports change, and a test may have stored a closed one.
    void initTestCase() { home_ = std::make_unique<TestHome>(); }
    void init()
    {
        resolver_ = std::make_unique<LoopbackServer>();
        provider_ = std::make_unique<LoopbackServer>();
        QVERIFY(
            Preferences::setString(pref::kDownloadProbeAddress, QStringLiteral("127.0.0.1:%1").arg(resolver_->port())));
        provider_->route(QStringLiteral("/"), LoopbackServer::Reply::text("panel"));
        provider_->route(QStringLiteral("/player_api.php"), LoopbackServer::Reply::json(kActive));
    }
    void cleanup()
    {
        Clock::reset();
        provider_.reset();
        resolver_.reset();
    }

    void opensRunningAndEndsWithoutBanner()
    {
        const auto s = open();
        // The first row is there as soon as the screen opens, so copying is possible from then on.
        QVERIFY(s->running());
        QCOMPARE(states(*s), QStringList{QStringLiteral("running")});
        QVERIFY(s->canCopy());
        QVERIFY(!s->showBanner());
        QTRY_VERIFY(!s->running());
        // Six rows make a complete run; the row that was "running" at the start has become the
        // first "pass".
        QCOMPARE(states(*s), QStringList(6, QStringLiteral("pass")));
        QVERIFY(!s->showBanner());
    }

    void bannerOnlyForAFinishedFailure_data()
    {
        QTest::addColumn<bool>("noInternet");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("banner");
        // A failed first check ends the run with a single row, while a warning in the fourth lets
        // the remaining checks go on and raises no banner.
        QTest::newRow("no internet") << true << QStringList{"fail"} << true;
        QTest::newRow("warning only") << false << QStringList{"pass", "pass", "pass", "warn", "pass", "pass"} << false;
    }
    void bannerOnlyForAFinishedFailure()
    {
        QFETCH(bool, noInternet);
        QFETCH(QStringList, rows);
        QFETCH(bool, banner);
        if (noInternet) {
            // Listening without a port number makes the system pick a free one; closing again
            // leaves a port where a connection is refused quickly instead of timing out.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            const quint16 port = closed.serverPort();
            closed.close();
            QVERIFY(Preferences::setString(pref::kDownloadProbeAddress, QStringLiteral("127.0.0.1:%1").arg(port)));
        } else {
            // Replaces the panel route from init(); the account route still answers, so the rows
            // after the warning pass.
            provider_->route(QStringLiteral("/"), LoopbackServer::Reply::withStatus(503));
        }
        const auto s = open();
        QTRY_VERIFY(!s->running());
        QCOMPARE(states(*s), rows);
        QCOMPARE(s->showBanner(), banner);
    }

    // Copying mid-run reports the running row; run again starts from no rows.
    void copyDuringARunAndRunAgain()
    {
        LoopbackServer::Reply held = LoopbackServer::Reply::json(kActive);
        // A held reply leaves the request unanswered until release(), which keeps the run at its
        // fifth row for as long as the checks below need.
        held.held = true;
        provider_->route(QStringLiteral("/player_api.php"), held);
        const auto s = open();
        QTRY_COMPARE(s->checkList().size(), 5);
        QVERIFY(s->running());
        s->runAgain(); // ignored while running
        // Checked without waiting: a restart would have emptied the list at once, as the end of
        // this test shows.
        QCOMPARE(s->checkList().size(), 5);

        s->copyReport();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(copied.startsWith(QLatin1String("Quendal diagnostics\n")));
        // The running row has no detail yet, so its line stops right after the dash.
        QVERIFY(copied.endsWith(QStringLiteral("\n[…] Account / login — \n")));
        // The report is meant to be passed on, so the password from config() must not appear in
        // it.
        QVERIFY(!copied.contains(QLatin1String("pa55word")));
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Report copied — paste it to support."));

        provider_->release();
        QTRY_VERIFY(!s->running());
        QCOMPARE(s->checkList().size(), 6);

        QList<int> sizes;
        // Records the row count at each change. The first entry must be 0, and it is read before
        // the event loop turns, so runAgain() has to clear the rows and signal that synchronously.
        connect(s.get(), &DiagnosticsScreenState::checksChanged, this, [&] { sizes << int(s->checkList().size()); });
        s->runAgain();
        QVERIFY(s->running());
        QVERIFY(!sizes.isEmpty());
        QCOMPARE(sizes.first(), 0);
        QTRY_VERIFY(!s->running());
        QCOMPARE(s->checkList().size(), 6);
    }

    // The probes finish after the screen is gone; nothing reaches it.
    void closingDuringARun()
    {
        LoopbackServer::Reply held = LoopbackServer::Reply::json(kActive);
        held.held = true;
        provider_->route(QStringLiteral("/player_api.php"), held);
        auto s = open();
        QTRY_COMPARE(s->checkList().size(), 5);
        // The account request is still open here, so its answer arrives after the state is
        // destroyed.
        s.reset();
        provider_->release();
        QTRY_COMPARE(provider_->count(QStringLiteral("/player_api.php")), 1);
        // Gives late results time to come in; one that touched the destroyed state would show up
        // here as a crash or a sanitizer report.
        QTest::qWait(100);
    }

    // The screen is in one language, English, like its rows and its report, whatever the UI's.
    void englishInEveryLanguage()
    {
        QTcpServer closed; // no internet: one red row, then the banner
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(Preferences::setString(pref::kDownloadProbeAddress, QStringLiteral("127.0.0.1:%1").arg(port)));
        // Set before the scene exists, so the screen is built while French is already the current
        // language.
        QCoro::waitFor(AppLocale::set(QStringLiteral("fr")));
        UiScene scene;
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nDiagnosticsScreen { }",
                                        {{QStringLiteral("config"), QVariant::fromValue(config())}});
        QVERIFY(screen);
        auto text = [&](const char* name) { return scene.find(QLatin1String(name))->property("text").toString(); };
        QCOMPARE(text("diagnosticsTitle"), QStringLiteral("Connection Diagnostics"));
        QCOMPARE(scene.find(QStringLiteral("copyButton"))->property("tooltip").toString(),
                 QStringLiteral("Copy report"));
        // No waiting here: the run has begun by the time the screen is created, and the label must
        // show that.
        QCOMPARE(text("runButtonText"), QStringLiteral("Running\u2026"));
        QQuickItem* banner = scene.find(QStringLiteral("failureBanner"));
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(text("runButtonText"), QStringLiteral("Run again"));
        QCOMPARE(text("bannerText"),
                 QStringLiteral("A check failed above. The first red item is usually the real problem \u2014 the "
                                "details tell you what to fix (firewall, VPN, wrong URL, or provider)."));
        auto* state = screen->property("diagnostics").value<DiagnosticsScreenState*>();
        QVERIFY(state);
        state->copyReport();
        QCOMPARE(UiHost::instance()->snackText(), QStringLiteral("Report copied \u2014 paste it to support."));
        // The locale outlives the scene, so it goes back to English for the test that follows,
        // once the screen is gone.
        delete screen;
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    // Pushed as the settings screen pushes it, the screen keeps the focus on "Run again": once the
    // run ends, Enter runs it again.
    void pushedRunAgainHasTheFocus()
    {
        UiScene scene;
        scene.window()->resize(1280, 720);
        // An item has active focus only while its window is active, so the focus check and the key
        // press below depend on this.
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        auto pushed = scene.navigator().push(QUrl(QString(screen_url::kDiagnosticsScreen)),
                                             {{QStringLiteral("config"), QVariant::fromValue(config())}});
        QTRY_COMPARE(scene.navigator().depth(), 1);
        QQuickItem* screen = scene.navigator().currentScreen();
        QQuickItem* stack = screen->parentItem();
        // Climbs to the nearest ancestor with a "busy" property, which is the stack; a property
        // that does not exist reads as an invalid QVariant. The push animation has to be over
        // before focus is checked.
        while (stack && !stack->property("busy").isValid())
            stack = stack->parentItem();
        QVERIFY(stack);
        QTRY_VERIFY(!stack->property("busy").toBool());
        auto* state = screen->property("diagnostics").value<DiagnosticsScreenState*>();
        QVERIFY(state);
        // Enter during a run would be ignored, so the first run has to end before the key press
        // can prove anything.
        QTRY_VERIFY(!state->running());
        QQuickItem* run = scene.find(QStringLiteral("runButton"));
        QVERIFY(run);
        QTRY_VERIFY(run->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QVERIFY(state->running());
        QTRY_VERIFY(!state->running());
    }

    // The settings screen hands the record over as an object of its four fields.
    void configFromAnObject()
    {
        // initState() is not called, so no run starts; both a plain map and a ready XtreamConfig
        // must give the same kind of record.
        DiagnosticsScreenState s;
        s.setConfigValue(QVariantMap{{"name", "Main"},
                                     {"server", "http://tv.example.test/"},
                                     {"username", "viewer"},
                                     {"password", "pa55word"}});
        QCOMPARE(s.config(), (XtreamConfig{"Main", "http://tv.example.test/", "viewer", "pa55word"}));
        s.setConfigValue(QVariant::fromValue(config()));
        QCOMPARE(s.config(), config());
    }
};

QTEST_MAIN(TestDiagnosticsScreen)
#include "tst_diagnostics_screen.moc"
