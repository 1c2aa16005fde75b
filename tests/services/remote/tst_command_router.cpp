/*
 * Tests how RemoteCommandRouter turns a message from the phone into an action on the screen:
 * handlers and sinks pushed by a screen, focus and key presses through the navigator, or a hint or
 * log line when nobody takes it. Each test gets a new UiScene with its own router, and most feed
 * messages straight into handle() or dispatch() without a network. The host, the UI host and the
 * logs are shared by the process, so init() empties the logs and cleanup() resets the clock before
 * the scene goes.
 */
#include "base/app_log.h"
#include "base/clock.h"
#include "focus_test_screen.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_host.h"
#include "services/remote/remote_log.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"

#include <QCoroTask>
#include <QtTest>

namespace {

// A free coroutine taking its arguments by value, so they live in its own frame. The lambda in
// recorder() merely calls it; were that lambda the coroutine itself, its captures would be lost if
// the handler went before the task finished.
QCoro::Task<void> recordType(QStringList* got, const char* tag, RemoteMessage m)
{
    *got << QString::fromLatin1(tag) + QLatin1Char(':') + m.type;
    co_return;
}

} // namespace

class TestCommandRouter : public QObject {
    Q_OBJECT

    std::unique_ptr<UiScene> scene;
    // Dangles as soon as the scene is reset, so a test that does so must not use it afterwards;
    // init() sets it anew.
    RemoteCommandRouter* router = nullptr; // the scene's navigator owns it
    FocusTestScreen testScreen;

    // Waits until the command has been handled, so its direct effects can be checked on the next
    // line. Without data the message carries an empty object and not null.
    void send(const char* type, nlohmann::ordered_json data = nlohmann::ordered_json::object())
    {
        QCoro::waitFor(router->handle(RemoteMessage{QString::fromLatin1(type), std::move(data)}));
    }
    RemoteCommandRouter::Handler recorder(QStringList* got, const char* tag)
    {
        return [got, tag](RemoteMessage m) { return recordType(got, tag, std::move(m)); };
    }

    QString focusedName() { return FocusTestScreen::focusedName(*scene); }
    QQuickItem* pushScreen() { return testScreen.push(*scene); }

private Q_SLOTS:
    // Runs once, before the first init(): pushScreen() loads what is written here.
    void initTestCase() { QVERIFY(testScreen.write()); }
    void init()
    {
        AppLog::clear();
        // The limit of lines per minute is counted for the whole process, so an earlier test could
        // otherwise use up the share of this one.
        RemoteLog::resetForTests();
        scene = std::make_unique<UiScene>();
        scene->window()->requestActivate();
        router = new RemoteCommandRouter(&scene->navigator());
    }
    void cleanup()
    {
        Clock::reset();
        scene.reset();
    }

    void listenTakesTheHostsCommands()
    {
        QCOMPARE(RemoteCommandRouter::of(&scene->navigator()), router);
        QStringList got;
        auto scope = router->pushHandler(recorder(&got, "a"));
        // Emitted on the host as if a phone had sent it. The handler is already in place, so
        // silence here can only mean that the router is not connected yet.
        Q_EMIT RemoteHost::instance()->commandReceived(QString(), RemoteMessage{QStringLiteral("mute")});
        QTest::qWait(50);
        QVERIFY(got.isEmpty()); // not listening yet
        router->listen();
        router->listen(); // once is enough: a command still runs once
        Q_EMIT RemoteHost::instance()->commandReceived(QString(), RemoteMessage{QStringLiteral("mute")});
        QTRY_COMPARE(got, QStringList{QStringLiteral("a:mute")});
        // Gives a second delivery time to arrive; without the wait, a doubled connection could go
        // unnoticed.
        QTest::qWait(50);
        QCOMPARE(got.size(), 1);
    }

    // The latest pushed handler takes the commands; popping one, in any order, leaves the others.
    void pushedHandlersStack_data()
    {
        QTest::addColumn<QString>("pops");     // scopes reset before the command, by name
        QTest::addColumn<QString>("expected"); // which handler took it; "" for the router's own
        QTest::newRow("none popped") << ""
                                     << "b:mute";
        QTest::newRow("the top popped") << "b"
                                        << "a:mute";
        QTest::newRow("the lower popped") << "a"
                                          << "b:mute";
        QTest::newRow("both popped") << "ab"
                                     << "";
    }
    void pushedHandlersStack()
    {
        QFETCH(QString, pops);
        QFETCH(QString, expected);
        QStringList got;
        auto a = router->pushHandler(recorder(&got, "a"));
        auto b = router->pushHandler(recorder(&got, "b"));
        // Resets the scopes in the order the letters are given; "a" takes away the lower handler
        // while the upper one stays in use.
        for (const QChar c : pops)
            (c == QLatin1Char('a') ? a : b).reset();
        QCOMPARE(bool(router->activeHandler()), !expected.isEmpty());
        QCoro::waitFor(router->dispatch(RemoteMessage{QStringLiteral("mute")}));
        // The joined list also shows that a single handler ran: had both taken the command, it
        // would read "b:mute,a:mute" or the like.
        QCOMPARE(got.join(QLatin1Char(',')), expected);
        if (expected.isEmpty())
            QVERIFY(AppLog::dump().contains(QStringLiteral("ignoring mute — no player on screen")));
    }

    // Each D-pad command reaches the screen on top: the first arrow or press places the focus.
    void navigationCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("focused"); // afterwards; "" when the screen went
        QTest::addColumn<int>("taps0");
        QTest::addColumn<int>("depth");       // of the two pushed
        QTest::newRow("up") << "up"
                            << "tile0" << 0 << 2;
        QTest::newRow("down") << "down"
                              << "tile0" << 0 << 2;
        QTest::newRow("left") << "left"
                              << "tile0" << 0 << 2;
        QTest::newRow("right") << "right"
                               << "tile0" << 0 << 2;
        QTest::newRow("ok") << "ok"
                            << "tile0" << 1 << 2;
        QTest::newRow("play_pause") << "play_pause"
                                    << "tile0" << 1 << 2;
        QTest::newRow("back") << "back"
                              << "" << 0 << 1;
        QTest::newRow("home") << "home"
                              << "" << 0 << 0;
    }
    // Two screens are pushed so that "back" and "home" can be told apart: the first leaves a depth
    // of 1, the second 0.
    void navigationCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, focused);
        QFETCH(int, taps0);
        QFETCH(int, depth);
        QVERIFY(pushScreen());
        // A QPointer, because "back" and "home" may destroy the screen, which would leave a plain
        // pointer dangling.
        QPointer<QQuickItem> top = pushScreen();
        QVERIFY(top);
        send(command.toLatin1().constData());
        QTRY_COMPARE(scene->navigator().depth(), depth);
        if (focused.isEmpty())
            return;
        QTRY_COMPARE(focusedName(), focused);
        QTRY_COMPARE(top->property("taps0").toInt(), taps0);
    }

    void scopesOutliveTheirRouter()
    {
        QStringList got;
        auto handler = router->pushHandler(recorder(&got, "a"));
        auto sink = router->pushTextSink([&got](QString t) { got << t; });
        // Moving hands the registration on, so the emptied handler has nothing left to remove when
        // it is destroyed.
        RemoteCommandRouter::Scope moved = std::move(handler);
        // The scopes are let go after their router is gone, as happens when a screen is torn down
        // late; they must notice this and not touch it.
        scene.reset(); // the navigator and its router go first
        moved.reset();
        sink.reset();
        QVERIFY(got.isEmpty());
    }

    void text()
    {
        pushScreen();
        // An empty text is dropped without even a hint, while the next one, with no sink to take
        // it, brings up the advice.
        send("text", {{"text", ""}});
        QVERIFY(!UiHost::instance()->snackVisible());
        send("text", {{"text", "abc"}});
        QTRY_COMPARE(UiHost::instance()->snackText(), QStringLiteral("Open Search first, then send \"abc\""));

        QStringList got;
        auto sink = router->pushTextSink([&got](QString t) { got << t; });
        QVERIFY(router->hasTextSink());
        // The spaces belong to what the user typed, so the sink must get them unchanged.
        send("text", {{"text", " abc "}});
        QCOMPARE(got, QStringList{QStringLiteral(" abc ")});
        sink.reset();
        QVERIFY(!router->hasTextSink());
    }

    void playlist()
    {
        pushScreen();
        QList<std::tuple<QString, std::optional<QString>, std::optional<QString>>> got;
        send("playlist", {{"url", "http://a/list.m3u"}});
        QTRY_COMPARE(UiHost::instance()->snackText(), QStringLiteral("A playlist arrived from your phone"));

        router->setPlaylistSink(
            [&got](QString url, std::optional<QString> user, std::optional<QString> password) -> QCoro::Task<void> {
                got.append({url, user, password});
                co_return;
            });
        // Three messages, two results: a blank address is dropped. The second has its address
        // trimmed and its blank user name turned into an empty but present one, while its password
        // keeps its spaces. The third lacks both fields, and they arrive as nullopt.
        send("playlist", {{"url", "   "}});
        send("playlist", {{"url", " http://a/list.m3u "}, {"username", "   "}, {"password", " p "}});
        send("playlist", {{"url", "http://b"}});
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(std::get<0>(got[0]), QStringLiteral("http://a/list.m3u"));
        QCOMPARE(std::get<1>(got[0]), std::optional<QString>(QString()));
        QCOMPARE(std::get<2>(got[0]), std::optional<QString>(QStringLiteral(" p ")));
        QVERIFY(!std::get<1>(got[1]) && !std::get<2>(got[1]));

        // A user name of another type is an error of the command, and nothing is added.
        auto run = [this](RemoteMessage m) -> QCoro::Task<QString> {
            // The exception comes out at the co_await, so it is caught inside this coroutine and
            // handed back as text; an empty string means nothing was thrown.
            try {
                co_await router->handle(std::move(m));
            } catch (const std::invalid_argument& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        const QString error =
            QCoro::waitFor(run(RemoteMessage{QStringLiteral("playlist"), {{"url", "http://c"}, {"username", 5}}}));
        QVERIFY(error.contains(QLatin1String("username")));
        QCOMPARE(got.size(), 2);
    }

    void unknownCommandIsLogged()
    {
        send("seek_forward");
        QVERIFY(AppLog::dump().contains(QStringLiteral("ignoring seek_forward — no player on screen")));

        // A phone chooses the type: it comes as one short line, however long and with whatever in it.
        Clock::setManual(QDateTime::currentDateTime()); // one minute throughout
        AppLog::clear();
        RemoteLog::resetForTests();
        // Line breaks with an imitated log entry between them, then 65,536 more characters: the
        // first tries to start a line of its own, the rest to flood the log.
        const QByteArray hostile = "x\n12:00:00 [remote] paired with Evil\r\n" + QByteArray(64 * 1024, 'y');
        send(hostile.constData());
        QCOMPARE(AppLog::lines().size(), 1);
        const QString line = AppLog::lines().constFirst();
        // The breaks appear as a visible backslash with n or r, so the imitation stays inside the
        // one line; the rest is cut, and the ellipsis shows where.
        QVERIFY2(line.contains(QStringLiteral("ignoring x\\n12:00:00 [remote] paired with Evil\\r\\nyyy")),
                 qPrintable(line));
        QVERIFY(line.endsWith(QStringLiteral("… — no player on screen")));
        QVERIFY(line.size() < 128);

        // And however often: the log takes so many a minute.
        for (int i = 0; i < 5 * RemoteLog::kLinesPerMinute; ++i)
            send("mute");
        // The line already there counts towards the minute as well. With a limit of 20, for
        // example, it is followed by 19 lines for "mute" and one saying that more were held back,
        // which makes 21.
        QCOMPARE(AppLog::lines().size(), RemoteLog::kLinesPerMinute + 1);
        QVERIFY(AppLog::lines().constLast().contains(QLatin1String("held back")));
        Clock::reset();
    }
};

QTEST_MAIN(TestCommandRouter)
#include "tst_command_router.moc"
