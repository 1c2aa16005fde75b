/*
 * Starts a parental access check as a task, types into the prompt it opens and reads the boolean
 * it ends with. Setup stores a hashed PIN, switches the lock on and locks category 7, so a test
 * changes only the preference it is about. One table of cases goes through the prompt and another
 * covers requests answered without it. A plain QObject plays the asking screen, and destroying it
 * stands for that screen having closed.
 */
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/ui/navigator.h"
#include "services/ui/ui_host.h"
#include "services/user/pin_hash.h"
#include "test_home.h"
#include "ui_scene.h"
#include "wait_task.h"
#include "widgets/pin_dialog.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

// Refers to the statically linked QML module by name, so the linker keeps it and "import Quendal"
// can be resolved.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

// The gate and the prompt over a real navigator and dialog host, with one screen pushed that a
// prompt closing twice would pop.
class TestPinDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> home;
    // The accessors below return pointers obtained from this scene, so none may be kept past its
    // reset in cleanup.
    std::unique_ptr<UiScene> scene;
    std::unique_ptr<QObject> screen; // the asking screen's state
    StartedTask<QVariant> pushed;

    // Callers test the result for null while they wait, because the prompt's items do not exist
    // until the gate has opened it.
    QQuickItem* dialogItem(const char* name) const { return scene->find(QLatin1String(name)); }
    void type(const QString& text) { scene->type(text); }
    Navigator* nav() const { return &scene->navigator(); }
    QQuickWindow* window() const { return scene->window(); }

    // The task is started but not awaited, so the test can type while the prompt is open. Wait for
    // done before calling get. The default category is the one init locks.
    StartedTask<bool> gate(const QString& category = QStringLiteral("7"), bool kids = false)
    {
        return startTask(pin_dialog::checkParentalAccess(screen.get(), category, kids));
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TestHome>();
        QFile f(home->file(QStringLiteral("Screen.qml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick\nItem { focus: true }\n");
        // Closing flushes the text to disk before the navigator loads the file by its URL.
        f.close();
        scene = std::make_unique<UiScene>();
        pushed = startTask(nav()->push(QUrl::fromLocalFile(home->file(QStringLiteral("Screen.qml")))));
        QCOMPARE(nav()->depth(), 1);
        screen = std::make_unique<QObject>();

        // Few rounds keep the test quick; the stored form says how many to use.
        QVERIFY(Preferences::setString(pref::kParentalPin, pin_hash::hash(QStringLiteral("2468"), 1000)));
        QVERIFY(Preferences::setBool(pref::kParentalEnabled, true));
        QVERIFY(Preferences::setStringList(pref::kParentalLocked, {QStringLiteral("7")}));
    }
    void cleanup()
    {
        // The task from push is dropped before the scene whose navigator it came from, and the
        // home holding Screen.qml goes last.
        pushed.reset();
        scene.reset();
        screen.reset();
        home.reset();
    }

    void prompt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("then"); // "", "unlock", "cancel", "back", "enter"
        QTest::addColumn<bool>("opens");
        QTest::newRow("right PIN opens without Unlock") << "2468"
                                                        << "" << true;
        QTest::newRow("wrong PIN closes the prompt") << "1357"
                                                     << "" << false;
        // The fourth digit is enough to answer, so Enter arrives as a second submission. The
        // prompt must still close once and leave the screen below alone.
        QTest::newRow("fourth digit and Enter together") << "2468"
                                                         << "enter" << true;
        // 246 is only the start of the right PIN. Unlock does not wait for the fourth digit: it
        // ends the prompt with a refusal.
        QTest::newRow("three digits and Unlock") << "246"
                                                 << "unlock" << false;
        QTest::newRow("Cancel") << "24"
                                << "cancel" << false;
        QTest::newRow("back key") << "24"
                                  << "back" << false;
    }
    void prompt()
    {
        QFETCH(QString, typed);
        QFETCH(QString, then);
        QFETCH(bool, opens);
        // The spy is set up before the gate starts, so no close can be missed.
        QSignalSpy closed(UiHost::instance(), &UiHost::dialogClosed);
        auto allowed = gate();
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        // Typed keys go to the item with active focus, so typing before the field has it would
        // lose digits.
        QTRY_VERIFY(dialogItem("pinField") && dialogItem("pinField")->hasActiveFocus());
        auto* field = dialogItem("pinField");
        QCOMPARE(field->property("hintText").toString(), QStringLiteral("----"));
        auto* input = field->property("input").value<QObject*>();
        QCOMPARE(input->property("maximumLength").toInt(), 4);
        QCOMPARE(input->property("passwordCharacter").toString(), QStringLiteral("\u2022"));
        QCOMPARE(dialogItem("pinTitle")->property("text").toString(), QStringLiteral("Parental Lock"));

        type(typed);
        if (then == QLatin1String("enter"))
            QTest::keyClick(window(), Qt::Key_Return); // lands while the fourth digit is answered
        else if (then == QLatin1String("unlock"))
            QMetaObject::invokeMethod(dialogItem("unlockButton"), "activate");
        else if (then == QLatin1String("cancel"))
            QMetaObject::invokeMethod(dialogItem("cancelButton"), "activate");
        else if (then == QLatin1String("back"))
            QTest::keyClick(window(), Qt::Key_Escape);

        QTRY_VERIFY(allowed->done);
        QCOMPARE(allowed->get(), opens);
        // Gives a second close time to happen. Without the wait, the count of 1 could be read too
        // early and pass.
        QTest::qWait(50);
        QCOMPARE(closed.count(), 1);
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(nav()->depth(), 1); // the screen under the prompt is still there
    }

    void gateWithoutPrompt_data()
    {
        QTest::addColumn<bool>("lockOn");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("kids");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("kidsSnack");
        // Category 7 stays shut to a kids profile even with the lock off, and the refusal shows a
        // snack instead of a prompt. Categories not on the locked list, such as 8, open for kids
        // as well.
        QTest::newRow("lock off, adult") << false << "7" << false << true << false;
        QTest::newRow("lock off, kids") << false << "7" << true << false << true;
        QTest::newRow("lock on, kids") << true << "7" << true << false << true;
        QTest::newRow("open category, kids") << true << "8" << true << true << false;
        QTest::newRow("all, adult") << true << "__all__" << false << true << false;
        QTest::newRow("favourites, kids") << true << "__favorites__" << true << true << false;
    }
    void gateWithoutPrompt()
    {
        QFETCH(bool, lockOn);
        QFETCH(QString, category);
        QFETCH(bool, kids);
        QFETCH(bool, opens);
        QFETCH(bool, kidsSnack);
        // Overrides the value init stored, and must come before the gate is started.
        QVERIFY(Preferences::setBool(pref::kParentalEnabled, lockOn));
        auto allowed = gate(category, kids);
        QTRY_VERIFY(allowed->done);
        QCOMPARE(allowed->get(), opens);
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(UiHost::instance()->snackText(),
                 kidsSnack ? QStringLiteral("This content is not available for kids profiles.") : QString());
    }

    void aClosedScreenIsRefusedQuietly()
    {
        // From here gate passes a null screen. With a live one, the adult call would open a prompt
        // and the kids call would show a snack; now both must end in a refusal with neither.
        screen.reset();
        auto adult = gate();
        auto kids = gate(QStringLiteral("7"), true);
        QTRY_VERIFY(adult->done && kids->done);
        QVERIFY(!adult->get() && !kids->get());
        QVERIFY(UiHost::openDialogs().isEmpty());
        QVERIFY(!UiHost::instance()->snackVisible());
    }

    void lockOnWithoutPinKeepsLockedClosed()
    {
        // The lock stays on with no PIN stored. The prompt still opens, but there is nothing for
        // an entry to match, so the category stays shut.
        QVERIFY(Preferences::remove(pref::kParentalPin));
        auto allowed = gate();
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        QTRY_VERIFY(dialogItem("pinField") && dialogItem("pinField")->hasActiveFocus());
        // Four digits are answered without a button, so no Unlock is needed to finish the task.
        type(QStringLiteral("0000"));
        QTRY_VERIFY(allowed->done);
        QVERIFY(!allowed->get());
    }
};

QTEST_MAIN(TestPinDialog)
#include "tst_pin_dialog.moc"
