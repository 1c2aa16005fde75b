/*
 * Checks how WindowService turns the shell's answers on the window channel into results and into
 * the full-screen state it remembers. A test attaches a channel, usually through FakeShell, sets
 * the answer, calls the service and compares the result, the remembered state and the methods the
 * shell was asked for. The shell decides the state: the service takes over what it is told, and
 * falls back to the last known state or a neutral value when there is no usable answer.
 */
#include "method_channel.h"
#include "services/ui/window_service.h"

#include <QCoroTask>
#include <QtTest>

using quendal::embedding::MethodChannel;
using quendal::embedding::MethodResult;

// Lets QtTest carry a MethodResult in a data column; it has to stand at global scope and before
// the first addColumn<MethodResult>().
Q_DECLARE_METATYPE(MethodResult)

namespace {

// The shell's side of the window channel, answering whatever the test sets.
struct FakeShell {
    MethodChannel channel{WindowService::kChannel};
    // Read when a call arrives, so a test can change it between two calls.
    MethodResult answer = MethodResult::success(QVariant());
    QStringList calls;
    // Stays true once any call brought arguments, so a single check at the end covers all calls.
    bool argsGiven = false;

    FakeShell()
    {
        // The handler holds this pointer, so a FakeShell has to stay where it was made.
        channel.setHandler([this](const QString& method, const QVariant& args, quendal::embedding::MethodReply reply) {
            calls << method;
            argsGiven = argsGiven || args.isValid();
            reply(answer);
        });
        WindowService::attach(&channel);
    }
};

// Runs the event loop until the shell's answer is in, and returns the full-screen state that
// results.
bool toggle() { return QCoro::waitFor(WindowService::toggleFullscreen()); }

} // namespace

class TestWindowService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The remembered full-screen state outlives a test; without the reset one data row would start
    // from the result of the row before.
    void init() { WindowService::resetForTests(); }
    // The channels are locals of the test functions and gone by now, so the service is detached
    // from them before the next test.
    void cleanup() { WindowService::attach(nullptr); }

    void withoutAShell_data()
    {
        QTest::addColumn<bool>("channelExists");
        QTest::newRow("no channel") << false;
        QTest::newRow("channel without handler") << true;
    }
    void withoutAShell()
    {
        QFETCH(bool, channelExists);
        MethodChannel lonely(WindowService::kChannel);
        WindowService::attach(channelExists ? &lonely : nullptr);
        QCOMPARE(toggle(), false);
        // A second toggle shows that the service does not flip a state of its own when nobody
        // answers.
        QCOMPARE(toggle(), false);
        QCOMPARE(WindowService::fullscreen(), false);
        QCOMPARE(QCoro::waitFor(WindowService::fullscreenOnExternal()), QStringLiteral("none"));
        QCOMPARE(QCoro::waitFor(WindowService::systemOutputToBuiltin()), false);
    }

    void shellGoneKeepsTheLastState()
    {
        {
            FakeShell shell;
            shell.answer = MethodResult::success(true);
            QCOMPARE(toggle(), true);
        }
        MethodChannel lonely(WindowService::kChannel);
        WindowService::attach(&lonely);
        // The channel has no handler now. The toggle reports the true that was last confirmed, not
        // its opposite.
        QCOMPARE(toggle(), true);
        QCOMPARE(WindowService::fullscreen(), true);
    }

    void twoTogglesFollowTheShell()
    {
        FakeShell shell;
        bool state = false;
        // Replaces the fixed answer with a shell that really flips, so the second toggle has to
        // report false because the shell said so.
        shell.channel.setHandler(
            [&](const QString& method, const QVariant& args, quendal::embedding::MethodReply reply) {
                shell.calls << method;
                shell.argsGiven = shell.argsGiven || args.isValid();
                state = !state;
                reply(MethodResult::success(state));
            });
        QCOMPARE(toggle(), true);
        QCOMPARE(WindowService::fullscreen(), true);
        QCOMPARE(toggle(), false);
        QCOMPARE(WindowService::fullscreen(), false);
        QCOMPARE(shell.calls, (QStringList{"toggleFullscreen", "toggleFullscreen"}));
        QVERIFY(!shell.argsGiven);
    }

    void toggleAnswers_data()
    {
        QTest::addColumn<MethodResult>("answer");
        QTest::addColumn<bool>("expected"); // starting from full screen
        QTest::newRow("true") << MethodResult::success(true) << true;
        QTest::newRow("false") << MethodResult::success(false) << false;
        QTest::newRow("null counts as false") << MethodResult::success(QVariant()) << false;
        // QVariant would convert this text to true, so the row shows that the type is checked and
        // not converted.
        QTest::newRow("not a bool") << MethodResult::success(QStringLiteral("yes")) << false;
        // An error says nothing about the window, unlike a null answer, which counts as a plain
        // false.
        QTest::newRow("error keeps the state") << MethodResult::error("boom") << true;
        QTest::newRow("not implemented keeps the state") << MethodResult::notImplemented() << true;
    }
    void toggleAnswers()
    {
        QFETCH(MethodResult, answer);
        QFETCH(bool, expected);
        FakeShell shell;
        shell.answer = MethodResult::success(true);
        // Starting from full screen tells "set to false" apart from "left as it was"; from a
        // window both would read false.
        QVERIFY(toggle());
        shell.answer = answer;
        QCOMPARE(toggle(), expected);
        QCOMPARE(WindowService::fullscreen(), expected);
    }

    void externalDisplay_data()
    {
        QTest::addColumn<MethodResult>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fullscreenAfter"); // starting from full screen
        // Only this answer changes the remembered state; the other rows leave full screen on, even
        // where the answer is unusable.
        QTest::newRow("moved leaves full screen") << MethodResult::success(QStringLiteral("moved")) << "moved" << false;
        QTest::newRow("mirrored") << MethodResult::success(QStringLiteral("mirrored")) << "mirrored" << true;
        QTest::newRow("none") << MethodResult::success(QStringLiteral("none")) << "none" << true;
        QTest::newRow("null") << MethodResult::success(QVariant()) << "none" << true;
        QTest::newRow("not text") << MethodResult::success(42) << "none" << true;
        // Text outside the known answers becomes "none", so callers see only "moved", "mirrored"
        // or "none".
        QTest::newRow("unknown text") << MethodResult::success(QStringLiteral("teleported")) << "none" << true;
        QTest::newRow("error") << MethodResult::error("boom") << "none" << true;
        QTest::newRow("not implemented") << MethodResult::notImplemented() << "none" << true;
    }
    void externalDisplay()
    {
        QFETCH(MethodResult, answer);
        QFETCH(QString, expected);
        QFETCH(bool, fullscreenAfter);
        FakeShell shell;
        shell.answer = MethodResult::success(true);
        QVERIFY(toggle());
        // Drops the toggle used for the setup, so the list compared below holds just the call
        // under test.
        shell.calls.clear();
        shell.answer = answer;
        QCOMPARE(QCoro::waitFor(WindowService::fullscreenOnExternal()), expected);
        QCOMPARE(shell.calls, QStringList{"fullscreenOnExternal"});
        QVERIFY(!shell.argsGiven);
        // The next Escape reads it: after a move the window is no longer full screen.
        QCOMPARE(WindowService::fullscreen(), fullscreenAfter);
    }

    void builtinOutput_data()
    {
        QTest::addColumn<MethodResult>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << MethodResult::success(true) << true;
        QTest::newRow("false") << MethodResult::success(false) << false;
        QTest::newRow("null") << MethodResult::success(QVariant()) << false;
        // This text and the number 1 would both convert to true; only a real bool true counts as
        // success.
        QTest::newRow("text true") << MethodResult::success(QStringLiteral("true")) << false;
        QTest::newRow("number 1") << MethodResult::success(1) << false;
        // No earlier state is kept for this call, so a failure is simply false, where a failed
        // toggle keeps what it had.
        QTest::newRow("error") << MethodResult::error("boom") << false;
        QTest::newRow("not implemented") << MethodResult::notImplemented() << false;
    }
    void builtinOutput()
    {
        QFETCH(MethodResult, answer);
        QFETCH(bool, expected);
        FakeShell shell;
        shell.answer = answer;
        QCOMPARE(QCoro::waitFor(WindowService::systemOutputToBuiltin()), expected);
        QCOMPARE(shell.calls, QStringList{"systemOutputToBuiltin"});
        QVERIFY(!shell.argsGiven);
    }
};

QTEST_GUILESS_MAIN(TestWindowService)
#include "tst_window_service.moc"
