// The window channel on a real window on an X display: full screen, unknown names, a window gone.
#include "channel_calls.h"
#include "window_channel.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QTest>

using quendal::embedding::MethodChannel;

// Sends method calls through a MethodChannel to the window handler and compares each answer with
// the state of a real QQuickView. init shows the window before it installs the handler, and each
// test then goes through call. Answers are compared at once, but the window system applies a state
// change later, so the window itself is polled with QTRY macros.
class TstWindowHandler : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> view_;
    // The handler is installed with a plain pointer to the view, so the channel is normally
    // released first; windowGone reverses that on purpose.
    std::unique_ptr<MethodChannel> channel_;

    // Tests one flag, because a window can hold several states at once.
    bool fullscreen() const { return view_->windowStates().testFlag(Qt::WindowFullScreen); }
    QVariant call(const QString& method, const QVariant& args = {})
    {
        return answerValue(callChannel(channel_.get(), method, args));
    }

private Q_SLOTS:
    void init()
    {
        view_ = std::make_unique<QQuickView>();
        view_->setTitle(QStringLiteral("window handler test"));
        view_->resize(640, 400);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        channel_ = std::make_unique<MethodChannel>(WindowChannel::kName);
        WindowChannel::install(channel_.get(), view_.get(), WindowChannel::linuxPlatform());
    }
    void cleanup()
    {
        channel_.reset();
        view_.reset();
    }

    void toggleTwice()
    {
        // The answer is the state being entered, not the one being left.
        QCOMPARE(call("toggleFullscreen"), QVariant(true));
        QTRY_VERIFY(fullscreen());
        QCOMPARE(call("isFullscreen"), QVariant(true));
        QCOMPARE(call("toggleFullscreen"), QVariant(false));
        QTRY_VERIFY(!fullscreen());
        QCOMPARE(call("isFullscreen"), QVariant(false));
    }

    void setFullscreen_data()
    {
        // answer serves twice: as the expected reply and as the state the window must end in.
        QTest::addColumn<bool>("startFullscreen");
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<bool>("answer");

        QTest::newRow("true from windowed") << false << QVariant(QVariantMap{{"value", true}}) << true;
        QTest::newRow("true while full screen") << true << QVariant(QVariantMap{{"value", true}}) << true;
        QTest::newRow("false while full screen") << true << QVariant(QVariantMap{{"value", false}}) << false;
        // Malformed arguments count as false. These rows start in full screen so that leaving it
        // is visible; a windowed start would look the same if the call did nothing.
        QTest::newRow("no arguments leave full screen") << true << QVariant() << false;
        QTest::newRow("not a map") << true << QVariant(true) << false;
        QTest::newRow("a list") << true << QVariant(QVariantList{true}) << false;
        QTest::newRow("no value key") << true << QVariant(QVariantMap{{"fullscreen", true}}) << false;
        // QVariant would convert both the number 1 and the text "true" to true, so this row and
        // the next show that only a real bool is accepted.
        QTest::newRow("value is a number") << false << QVariant(QVariantMap{{"value", 1}}) << false;
        QTest::newRow("value is text") << true << QVariant(QVariantMap{{"value", "true"}}) << false;
    }
    void setFullscreen()
    {
        QFETCH(bool, startFullscreen);
        QFETCH(QVariant, args);
        QFETCH(bool, answer);

        if (startFullscreen) {
            view_->showFullScreen();
            QTRY_VERIFY(fullscreen());
        }
        QCOMPARE(call("setFullscreen", args), QVariant(answer));
        QTRY_COMPARE(fullscreen(), answer);
        QCOMPARE(call("isFullscreen"), QVariant(answer));
    }

    void unknownName()
    {
        QCOMPARE(call("minimise"), QVariant("<not implemented>"));
        QCOMPARE(call(""), QVariant("<not implemented>"));
        QCOMPARE(call("isFullscreen"), QVariant(false)); // the channel stays usable
    }

    // Xvfb gives one screen whose name says nothing of its link: nothing to move to, and the
    // window keeps its state.
    void oneScreenOnly()
    {
        QCOMPARE(QGuiApplication::screens().size(), 1);
        view_->showFullScreen();
        QTRY_VERIFY(fullscreen());
        // An invalid QVariant stands for no external display.
        QCOMPARE(call("externalDisplayInfo"), QVariant());
        const QString moved = call("fullscreenOnExternal").toString();
        QVERIFY2(moved == "none" || moved == "mirrored", qPrintable(moved));
        QVERIFY(fullscreen());
        QCOMPARE(call("hasExternalDisplay").typeId(), QMetaType::Bool);
    }

    // Even minimise must answer false here, although it gives "<not implemented>" while the window
    // lives: the missing window takes precedence over the unknown name.
    void windowGone_data()
    {
        QTest::addColumn<QString>("method");
        for (const char* m : {"toggleFullscreen", "setFullscreen", "isFullscreen", "systemOutputToBuiltin",
                              "hasExternalDisplay", "externalDisplayInfo", "fullscreenOnExternal", "minimise"})
            QTest::newRow(m) << QString::fromLatin1(m);
    }
    void windowGone()
    {
        QFETCH(QString, method);
        // Destroys the window while the channel stays installed; the later reset in cleanup then
        // finds an empty pointer and does nothing.
        view_.reset();
        QCOMPARE(call(method, QVariantMap{{"value", true}}), QVariant(false));
    }
};

QTEST_MAIN(TstWindowHandler)
#include "tst_window_handler.moc"
