#include "base/app_log.h"
#include "base/clock.h"
#include "services/remote/remote_command_router.h"
#include "services/remote/remote_host.h"
#include "services/remote/remote_log.h"
#include "services/ui/ui_host.h"
#include "ui_scene.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Three tiles in a row, a plain focusable item that reacts to nothing, and a Quick Controls
// button as the pairing screen has them.
const QByteArray kScreen = R"(
import QtQuick
import QtQuick.Controls
import Quendal
Item {
    objectName: "testScreen"
    property int taps0: 0
    property int taps1: 0
    Row {
        y: 40
        spacing: 20
        TVFocusable { objectName: "tile0"; width: 100; height: 60; onTap: parent.parent.taps0++ }
        TVFocusable { objectName: "tile1"; width: 100; height: 60; onTap: parent.parent.taps1++ }
        TVFocusable { objectName: "tile2"; width: 100; height: 60 }
    }
    Item { objectName: "plain"; y: 200; width: 100; height: 60; activeFocusOnTab: true }
    Button {
        objectName: "button"; y: 300; text: "Show a new code"
        property int clicks: 0
        onClicked: clicks++
    }
}
)";

void send(const char* type, nlohmann::ordered_json data = nlohmann::ordered_json::object())
{
    QCoro::waitFor(RemoteCommandRouter::handle(RemoteMessage{QString::fromLatin1(type), std::move(data)}));
}

} // namespace

class TestCommandRouter : public QObject {
    Q_OBJECT

    std::unique_ptr<UiScene> scene;
    QTemporaryDir dir;
    QUrl screenUrl;

    QQuickItem* focused() { return scene->window()->activeFocusItem(); }
    QString focusedName() { return focused() ? focused()->objectName() : QString(); }
    QQuickItem* pushScreen()
    {
        const int depth = scene->navigator().depth();
        auto push = scene->navigator().push(screenUrl);
        Q_UNUSED(push);
        if (!QTest::qWaitFor([&] { return scene->navigator().depth() > depth; }, 5000))
            return nullptr;
        QQuickItem* screen = scene->navigator().currentScreen();
        return screen && screen->objectName() == QLatin1String("testScreen") ? screen : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QFile f(dir.filePath(QStringLiteral("TestScreen.qml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kScreen);
        f.close();
        screenUrl = QUrl::fromLocalFile(f.fileName());
    }
    void init()
    {
        AppLog::clear();
        RemoteLog::resetForTests();
        scene = std::make_unique<UiScene>();
        scene->window()->requestActivate();
        RemoteCommandRouter::install(&scene->navigator());
    }
    void cleanup()
    {
        Clock::reset();
        RemoteCommandRouter::install(nullptr);
        RemoteCommandRouter::onSearchText() = {};
        RemoteCommandRouter::onPlaylist() = {};
        scene.reset();
    }

    void installMakesItTheHostsHandler() { QVERIFY(bool(RemoteHost::onCommand())); }

    void firstMoveOnlyPlacesTheFocus()
    {
        pushScreen();
        send("right");
        QTRY_COMPARE(focusedName(), QStringLiteral("tile0"));
        send("right");
        QCOMPARE(focusedName(), QStringLiteral("tile1"));
        send("down");
        QCOMPARE(focusedName(), QStringLiteral("plain"));
    }

    void okWithNothingFocusedPressesTheFirst()
    {
        QQuickItem* screen = pushScreen();
        QVERIFY(screen);
        send("ok");
        QTRY_COMPARE(screen->property("taps0").toInt(), 1);
        QCOMPARE(focusedName(), QStringLiteral("tile0"));
        send("right");
        send("play_pause");
        QTRY_COMPARE(screen->property("taps1").toInt(), 1);
    }

    void okOnAPlainElementLogsOnce()
    {
        QQuickItem* screen = pushScreen();
        scene->find(QStringLiteral("plain"))->forceActiveFocus();
        send("ok");
        const QStringList lines = AppLog::lines().filter(QStringLiteral("ignored both the activate action"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(screen->property("taps0").toInt(), 0);
    }

    void okClicksAQuickControlsButton()
    {
        pushScreen();
        QQuickItem* button = scene->find(QStringLiteral("button"));
        QVERIFY(button);
        button->forceActiveFocus();
        send("ok");
        QCOMPARE(button->property("clicks").toInt(), 1);
        QVERIFY(!button->property("pressed").toBool()); // released, not left held down
        send("play_pause");
        QCOMPARE(button->property("clicks").toInt(), 2);
        QVERIFY(AppLog::lines().filter(QStringLiteral("ignored both")).isEmpty());
    }

    void backAndHome()
    {
        send("back");
        QVERIFY(AppLog::dump().contains(QStringLiteral("back at root — nothing to pop")));
        pushScreen();
        pushScreen();
        pushScreen();
        QCOMPARE(scene->navigator().depth(), 3);
        send("back");
        QTRY_COMPARE(scene->navigator().depth(), 2);
        send("home");
        QTRY_COMPARE(scene->navigator().depth(), 0);
    }

    void text()
    {
        pushScreen();
        send("text", {{"text", ""}});
        QVERIFY(!UiHost::instance()->snackVisible());
        send("text", {{"text", "abc"}});
        QTRY_COMPARE(UiHost::instance()->snackText(), QStringLiteral("Open Search first, then send \"abc\""));

        QStringList got;
        RemoteCommandRouter::onSearchText() = [&got](QString t) { got << t; };
        send("text", {{"text", " abc "}});
        QCOMPARE(got, QStringList{QStringLiteral(" abc ")});
    }

    void playlist()
    {
        pushScreen();
        QList<std::tuple<QString, std::optional<QString>, std::optional<QString>>> got;
        send("playlist", {{"url", "http://a/list.m3u"}});
        QTRY_COMPARE(UiHost::instance()->snackText(), QStringLiteral("A playlist arrived from your phone"));

        RemoteCommandRouter::onPlaylist() = [&got](QString url, std::optional<QString> user,
                                                   std::optional<QString> password) -> QCoro::Task<void> {
            got.append({url, user, password});
            co_return;
        };
        send("playlist", {{"url", "   "}});
        send("playlist", {{"url", " http://a/list.m3u "}, {"username", "   "}, {"password", " p "}});
        send("playlist", {{"url", "http://b"}});
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(std::get<0>(got[0]), QStringLiteral("http://a/list.m3u"));
        QCOMPARE(std::get<1>(got[0]), std::optional<QString>(QString()));
        QCOMPARE(std::get<2>(got[0]), std::optional<QString>(QStringLiteral(" p ")));
        QVERIFY(!std::get<1>(got[1]) && !std::get<2>(got[1]));

        // A user name of another type is an error of the command, and nothing is added.
        auto run = [](RemoteMessage m) -> QCoro::Task<QString> {
            try {
                co_await RemoteCommandRouter::handle(std::move(m));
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
        const QByteArray hostile = "x\n12:00:00 [remote] paired with Evil\r\n" + QByteArray(64 * 1024, 'y');
        send(hostile.constData());
        QCOMPARE(AppLog::lines().size(), 1);
        const QString line = AppLog::lines().constFirst();
        QVERIFY2(line.contains(QStringLiteral("ignoring x\\n12:00:00 [remote] paired with Evil\\r\\nyyy")),
                 qPrintable(line));
        QVERIFY(line.endsWith(QStringLiteral("… — no player on screen")));
        QVERIFY(line.size() < 128);

        // And however often: the log takes so many a minute.
        for (int i = 0; i < 5 * RemoteLog::kLinesPerMinute; ++i)
            send("mute");
        QCOMPARE(AppLog::lines().size(), RemoteLog::kLinesPerMinute + 1);
        QVERIFY(AppLog::lines().constLast().contains(QLatin1String("held back")));
        Clock::reset();
    }
};

QTEST_MAIN(TestCommandRouter)
#include "tst_command_router.moc"
