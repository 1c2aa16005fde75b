/*
 * Checks crash reporting in three parts: how a toolkit message is classified, how the message hook
 * feeds the log while QML runs, and what the terminate handler leaves behind. The last part ends
 * its process, so this program plays two roles. With QUENDAL_CRASH_CHILD set, main() runs
 * throwFromASlot() instead of the tests; terminateLogsTheCrash() starts the same program that way
 * and then reads the log file. Parent and child share only the environment variables and the
 * folder named in them.
 */
#include "base/app_log.h"
#include "base/app_paths.h"
#include "platform/crash_guard.h"
#include "test_home.h"

#include <QCoroTask>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <stdexcept>

// The child half of terminateLogsTheCrash: an exception that escapes a slot.
static int throwFromASlot()
{
    // QCoreApplication keeps hold of argc and argv, so both are locals that outlive app.
    int argc = 1;
    char name[] = "crash-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The root is set before the log starts, so that the log lands in the parent's temporary home,
    // where the parent looks for it.
    AppPaths::setRoot(qEnvironmentVariable("QUENDAL_CRASH_ROOT"));
    crash_guard::installTerminateHandler();
    QCoro::waitFor(AppLog::init());
    // The timer fires only once exec() runs, so the exception leaves a slot called by the event
    // loop.
    QTimer::singleShot(0, [] { throw std::runtime_error("boom from a slot"); });
    return app.exec();
}

class TestCrashGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toolkitErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("logged");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("x.cpp") << QByteArray("default") << "x" << true;
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray() << QByteArray("default") << "x" << true;
        QTest::newRow("C++ warning") << int(QtWarningMsg) << QByteArray("x.cpp") << QByteArray("default") << "x"
                                     << false;
        QTest::newRow("QML warning by file")
            << int(QtWarningMsg) << QByteArray("qrc:/Quendal/Main.qml") << QByteArray("default") << "TypeError" << true;
        // The context has no file here, so only the text can mark this as an error from QML.
        QTest::newRow("QML warning by text") << int(QtWarningMsg) << QByteArray() << QByteArray("default")
                                             << "qrc:/Quendal/Main.qml:3: TypeError" << true;
        QTest::newRow("ReferenceError") << int(QtWarningMsg) << QByteArray() << QByteArray("default")
                                        << "qrc:/a.qml:2: ReferenceError: missingThing is not defined" << true;
        QTest::newRow("thrown Error") << int(QtWarningMsg) << QByteArray("qrc:/a.qml") << QByteArray("js")
                                      << "qrc:/a.qml:9: Error: boom" << true;
        // The js and qml categories are not enough by themselves: with the text "x" both rows stay
        // out.
        QTest::newRow("console.warn is a warning")
            << int(QtWarningMsg) << QByteArray() << QByteArray("js") << "x" << false;
        QTest::newRow("qml category") << int(QtWarningMsg) << QByteArray() << QByteArray("qml") << "x" << false;
        // The text opens with a QML location just as the TypeError row does, yet is not counted,
        // so a location alone does not make an error.
        QTest::newRow("binding loop is a warning")
            << int(QtWarningMsg) << QByteArray() << QByteArray("qml")
            << "qrc:/a.qml:3:5: QML Item: Binding loop detected for property \"width\"" << false;
        // "TypeErrors" holds the name TypeError inside a longer word, which must not match.
        QTest::newRow("error in a word") << int(QtWarningMsg) << QByteArray() << QByteArray("js")
                                         << "the TypeErrors panel" << false;
        QTest::newRow("console.log") << int(QtDebugMsg) << QByteArray() << QByteArray("qml") << "x" << false;
        // A QML file name does not lift an informational message: the type counts too.
        QTest::newRow("info") << int(QtInfoMsg) << QByteArray("qrc:/a.qml") << QByteArray("default") << "x" << false;
    }
    void toolkitErrors()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(bool, logged);
        // The context stores bare pointers, so file and category must stay alive until the call is
        // over. An empty file becomes null, as in a message without a location.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), 1, nullptr, category.constData());
        QCOMPARE(crash_guard::isToolkitError(QtMsgType(type), context, message), logged);
    }

    void aQmlErrorReachesTheConsoleAndTheLog()
    {
        // QtTest has its own handler in place while a test runs, and the hook is installed on top
        // of it.
        crash_guard::installToolkitHook();
        // The expectation is met only if the hook hands the message on to the handler before it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ReferenceError: missingThing")));
        QQmlEngine engine;
        QQmlComponent c(&engine);
        // A failing binding only warns, so create() still returns an object. The unknown name
        // stands on the second line of the source, hence T.qml:2 in the log.
        c.setData("import QtQml\nQtObject { property int x: missingThing.y }\n", QUrl(QStringLiteral("qrc:/t/T.qml")));
        std::unique_ptr<QObject> o(c.create());
        QVERIFY(o);
        const QString dump = AppLog::dump();
        QVERIFY2(dump.contains(QStringLiteral("[qt] CRASH: qrc:/t/T.qml:2: ReferenceError: missingThing")),
                 qPrintable(dump));

        qWarning("a plain warning of our own"); // console only
        QVERIFY(!AppLog::dump().contains(QStringLiteral("a plain warning")));

        // A warning of the QML code is a line of the log, not a crash.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("careful")));
        QQmlComponent w(&engine);
        w.setData("import QtQml\nQtObject { Component.onCompleted: console.warn(\"careful\") }\n",
                  QUrl(QStringLiteral("qrc:/t/W.qml")));
        std::unique_ptr<QObject> warned(w.create());
        QVERIFY(warned);
        const QString after = AppLog::dump();
        QVERIFY2(after.contains(QStringLiteral("[qml] qrc:/t/W.qml:2: careful")), qPrintable(after));
        // The log still holds the crash line of T.qml, so these checks look for "careful" and
        // W.qml and not for any CRASH at all.
        QVERIFY2(!after.contains(QStringLiteral("CRASH: careful")) &&
                     !after.contains(QStringLiteral("CRASH: qrc:/t/W")),
                 qPrintable(after));
    }

    void describeNamesTheError()
    {
        QCOMPARE(crash_guard::describe(std::make_exception_ptr(std::runtime_error("boom"))),
                 QStringLiteral("std::runtime_error: boom"));
        // An int carries no text, so its type name is the whole description.
        QCOMPARE(crash_guard::describe(std::make_exception_ptr(42)), QStringLiteral("int"));
        QCOMPARE(crash_guard::describe(nullptr), QStringLiteral("no error"));
    }

    void terminateLogsTheCrash()
    {
        TestHome home;
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDAL_CRASH_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("QUENDAL_CRASH_ROOT"), home.path());
        // This replaces any ASAN_OPTIONS inherited from the parent, and keeps a leak report out of
        // the child's end in a sanitizer build.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // A child that returned from main() would count as a normal exit, whatever its code.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QFile log(home.file(QStringLiteral("support/quendal.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
        const auto crash = lines.indexOf(QRegularExpression(
            QStringLiteral(R"(^\d\d:\d\d:\d\d \[uncaught\] CRASH: std::runtime_error: boom from a slot$)")));
        // Above zero rules out both -1, no such line, and 0: at least one line must have been
        // logged before the crash.
        QVERIFY2(crash > 0, qPrintable(lines.join(QLatin1Char('\n'))));
        // Then the stack, one frame a line, at most 20 of them.
        QVERIFY(lines.value(crash + 1).contains(QStringLiteral("[uncaught] ")));
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("crash_guard")) ||
                lines.join(QLatin1Char('\n')).contains(QStringLiteral("tst_core_crash_guard")));
    }
};

int main(int argc, char** argv)
{
    // This comes before any application object is made, since throwFromASlot() makes its own and a
    // process may have only one.
    if (qEnvironmentVariableIsSet("QUENDAL_CRASH_CHILD"))
        return throwFromASlot();
    QCoreApplication app(argc, argv);
    TestCrashGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_guard.moc"
