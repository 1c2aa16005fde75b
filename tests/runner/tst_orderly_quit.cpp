// Closing the window or a signal asks the app to finish its last writes; the process ends when it
// answers, or when the bound runs out if it never does.
#include "orderly_quit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace {

// An app that answers the quit after `answerAfterMs`, or never when that is empty.
class SlowApp : public quendal::embedding::AppInterface {
public:
    std::optional<int> answerAfterMs;
    int asked = 0;
    int interfaceVersion() const override { return quendal::embedding::kAppInterfaceVersion; }
    bool start(QQmlEngine*, QQuickView*, quendal::embedding::ChannelRegistry*, QString*) override { return true; }
    void prepareToQuit(std::function<void()> done) override
    {
        ++asked;
        if (answerAfterMs)
            QTimer::singleShot(*answerAfterMs, [done = std::move(done)] { done(); });
    }
};

} // namespace

class TstOrderlyQuit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closeWaitsForTheApp_data()
    {
        QTest::addColumn<int>("answerAfterMs"); // -1: never
        QTest::addColumn<bool>("answered");
        QTest::newRow("answers") << 200 << true;
        QTest::newRow("never answers") << -1 << false;
        QTest::newRow("answers after the bound") << 3000 << false;
    }
    void closeWaitsForTheApp()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, answered);
        SlowApp app;
        if (answerAfterMs >= 0)
            app.answerAfterMs = answerAfterMs;
        QWindow window;
        window.resize(200, 100);
        window.show();
        OrderlyQuit quit(&app, &window, std::chrono::milliseconds(1000));
        QSignalSpy finished(&quit, &OrderlyQuit::finished);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!window.close()); // refused while the app finishes
        QVERIFY(window.isVisible());
        QCOMPARE(app.asked, 1);
        QVERIFY(!window.close()); // a second close asks nothing more
        quit.request();
        QCOMPARE(app.asked, 1);

        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.constFirst().constFirst().toBool(), answered);
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        if (answered)
            QVERIFY(clock.elapsed() < 900);
        QTest::qWait(answerAfterMs > 0 ? 100 : 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(window.close()); // once finished, the window may go
    }

    void signalQuitsLikeClose()
    {
        SlowApp app;
        app.answerAfterMs = 0;
        OrderlyQuit quit(&app, nullptr);
        QSignalSpy finished(&quit, &OrderlyQuit::finished);
        quit.request();
        QVERIFY(finished.wait(3000));
        QVERIFY(finished.constFirst().constFirst().toBool());
        QCOMPARE(app.asked, 1);
    }
};

QTEST_MAIN(TstOrderlyQuit)
#include "tst_orderly_quit.moc"
