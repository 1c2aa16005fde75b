// Two real programs on one display, each with a home, a session bus and a keyring of its own:
// one is the big screen, whose "Copy code" puts its pairing code on the clipboard; the other has
// no camera and pastes that code on its scanner page. Once paired they drive each other: the
// phone closes the big screen's page and types there, and the big screen's "Remove" sends the
// phone back to its connect pane. Only clicks and keys reach them; what they show is read from
// their window dumps (QUENDAL_UI_DUMP).
#include "program_env.h"
#include "test_home.h"
#include "ui_dump_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <signal.h>

namespace {

QString runTool(const QStringList& args)
{
    QProcess p;
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// One program under test.
class App {
public:
    App(QString label, quint16 firstPort) : label_(std::move(label)), firstPort_(firstPort) {}
    ~App()
    {
        // The program, then its session bus (which ends the keyring with it).
        const auto pid = QRegularExpression(QStringLiteral("QUENDAL_APP_PID=(\\d+)")).match(output());
        if (pid.hasMatch())
            ::kill(pid_t(pid.captured(1).toLongLong()), SIGTERM);
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(15000);
        }
    }

    // In a session bus of its own with an unlocked Secret Service, as the test command sets up
    // for the tests themselves; its remote host on loopback so that its code names 127.0.0.1.
    bool start(const QList<unsigned long>& otherWindows)
    {
        if (!home_.isValid() || !QDir(home_.path()).mkpath(QStringLiteral("run")) ||
            !QDir(home_.path()).mkpath(QStringLiteral("data/quendal")))
            return false;
        QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile prefs(home_.filePath(QStringLiteral("data/quendal/preferences.json")));
        if (!prefs.open(QIODevice::WriteOnly))
            return false;
        prefs.write(QStringLiteral("{\"remote_host_bind_address\": \"127.0.0.1\", \"remote_host_first_port\": %1}")
                        .arg(firstPort_)
                        .toUtf8());
        prefs.close();

        QProcessEnvironment env = programEnvironment(home_.path());
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "LD_PRELOAD"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("QUENDAL_UI_DUMP"), dumpPath());
#ifdef QUENDAL_CHILD_PRELOAD
        env.insert(QStringLiteral("QUENDAL_PRELOAD"), QStringLiteral(QUENDAL_CHILD_PRELOAD));
#endif
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                         [this] { output_ += process_.readAllStandardOutput(); });
        // The preload goes on the program only: dbus-run-session and the keyring are no sanitizer's.
        const QString script =
            QStringLiteral("eval \"$(printf quendal-test | gnome-keyring-daemon --unlock --components=secrets)\"; "
                           "export GNOME_KEYRING_CONTROL; echo QUENDAL_APP_PID=$$; "
                           "exec env LD_PRELOAD=\"${QUENDAL_PRELOAD:-}\" \"$0\"");
        process_.start(QStringLiteral("dbus-run-session"),
                       {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                        QStringLiteral(QUENDAL_BIN_DIR "/quendal")});
        if (!process_.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while ((window_ = findWindow(otherWindows)) == 0) {
            if (t.elapsed() > 90000 || !running())
                return false;
            QTest::qWait(250);
        }
        return true;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }
    unsigned long window() const { return window_; }
    QString lastWords() const { return QString::fromLocal8Bit(output_.right(3000)); }
    QString output() const { return QString::fromLocal8Bit(output_); }

    // Puts the window where the other's does not cover it, at that size.
    void place(int x, int y, int w, int h)
    {
        const QString id = QString::number(window_);
        runTool({QStringLiteral("xdotool"), QStringLiteral("windowsize"), id, QString::number(w), QString::number(h)});
        runTool({QStringLiteral("xdotool"), QStringLiteral("windowmove"), id, QString::number(x), QString::number(y)});
        QTest::qWait(500);
    }

    QList<UiItem> shown() const { return readUiDump(dumpPath()); }

    // The first shown item whose path ends in `pattern` and that `accept` takes, once there is one.
    std::optional<UiItem> wait(const QString& pattern, int timeoutMs = 30000,
                               const std::function<bool(const UiItem&)>& accept = {}) const
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const UiItem& it : matchingItems(shown(), pattern)) {
                if (!accept || accept(it))
                    return it;
            }
            QTest::qWait(200);
        } while (t.elapsed() < timeoutMs && running());
        const QString shot = QDir(testArtifactDir()).filePath(QStringLiteral("remote_two_apps_failed.png"));
        runTool({QStringLiteral("import"), QStringLiteral("-window"), QStringLiteral("root"), shot});
        QFile::copy(dumpPath(),
                    QDir(testArtifactDir())
                        .filePath(QStringLiteral("remote_two_apps_%1.json").arg(label_.section(QLatin1Char(' '), -1))));
        qWarning("%s shows nothing like %s (the display: %s)", qPrintable(label_), qPrintable(pattern),
                 qPrintable(shot));
        return std::nullopt;
    }

    bool waitGone(const QString& pattern, int timeoutMs = 30000) const
    {
        return waitUiGone(dumpPath(), pattern, timeoutMs, [this] { return running(); });
    }

    void click(const UiItem& item)
    {
        const QRect r = settledItem(dumpPath(), item).rect;
        focus();
        runTool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--window"),
                 QString::number(window_), QString::number(r.center().x()), QString::number(r.center().y())});
        QTest::qWait(150);
        runTool({QStringLiteral("xdotool"), QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(200);
    }

    // An X server without a window manager now and then drops the first input to a window that
    // has just taken the focus: a person whose tap did nothing taps again.
    bool clickUntil(const UiItem& item, const std::function<bool()>& took)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(item);
            if (took())
                return true;
        }
        return false;
    }

    void keys(const QStringList& names)
    {
        focus();
        for (const QString& name : names) {
            runTool({QStringLiteral("xdotool"), QStringLiteral("key"), name});
            QTest::qWait(120);
        }
    }

    void type(const QString& text)
    {
        focus();
        runTool(
            {QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        QTest::qWait(200);
    }

private:
    QString dumpPath() const { return home_.filePath(QStringLiteral("ui.json")); }

    // No window manager under Xvfb: the keyboard goes where it is sent.
    void focus()
    {
        runTool({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                 QString::number(window_)});
    }

    // Its shown window: titled "Quendal" and none of the others' (Qt gives a hidden 1x1 window
    // the same name; the largest viewable one is the program's).
    static unsigned long findWindow(const QList<unsigned long>& others)
    {
        unsigned long best = 0;
        int bestArea = 1;
        const QString ids =
            runTool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Quendal$")});
        for (const QString& line : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const unsigned long id = line.trimmed().toULong();
            if (others.contains(id))
                continue;
            const QString info = runTool({QStringLiteral("xwininfo"), QStringLiteral("-id"), line.trimmed()});
            if (!info.contains(QLatin1String("Map State: IsViewable")))
                continue;
            auto field = [&](const char* name) {
                const auto m =
                    QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(info);
                return m.hasMatch() ? m.captured(1).toInt() : 0;
            };
            if (const int area = field("Width") * field("Height"); area > bestArea) {
                bestArea = area;
                best = id;
            }
        }
        return best;
    }

    QString label_;
    quint16 firstPort_;
    QTemporaryDir home_;
    QProcess process_;
    QByteArray output_;
    unsigned long window_ = 0;
};

} // namespace

class TestRemoteTwoApps : public QObject {
    Q_OBJECT

    std::unique_ptr<App> screen_;
    std::unique_ptr<App> phone_;

    static bool agreeToNotice(App& app)
    {
        const auto agree = app.wait(QStringLiteral("disclaimerDialog/.*agreeButton"), 90000);
        if (!agree)
            return false;
        app.click(*agree);
        return app.waitGone(QStringLiteral("disclaimerDialog"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (the test command starts Xvfb)");
        for (const char* tool : {"xdotool", "xwininfo", "dbus-run-session", "gnome-keyring-daemon"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QLatin1String(tool))));
        const quint16 base = quint16(30000 + QCoreApplication::applicationPid() % 15000);
        screen_ = std::make_unique<App>(QStringLiteral("the big screen"), base);
        phone_ = std::make_unique<App>(QStringLiteral("the phone"), quint16(base + 20));
        QVERIFY2(screen_->start({}), qPrintable(screen_->lastWords()));
        screen_->place(0, 0, 1280, 720);
        QVERIFY2(phone_->start({screen_->window()}), qPrintable(phone_->lastWords()));
        phone_->place(1320, 0, 480, 900); // the phone layout
    }

    void cleanupTestCase()
    {
        phone_.reset();
        screen_.reset();
    }

    void pairByCopiedCodeAndDriveEachOther()
    {
        App& screen = *screen_;
        App& phone = *phone_;
        QVERIFY2(agreeToNotice(screen), qPrintable(screen.lastWords()));
        QVERIFY2(agreeToNotice(phone), qPrintable(phone.lastWords()));

        // The big screen: its pairing code, copied.
        const auto card = screen.wait(QStringLiteral("pairingCard"));
        QVERIFY(card);
        QVERIFY(screen.clickUntil(
            *card, [&] { return bool(screen.wait(QStringLiteral("remotePairScreen/.*pairCopy"), 10000)); }));
        const auto copy = screen.wait(QStringLiteral("remotePairScreen/.*pairCopy"), 30000);
        QVERIFY2(copy, "the pairing screen shows no Copy code");
        QVERIFY(screen.wait(QStringLiteral("remotePairScreen/.*pairAddress"), 5000,
                            [](const UiItem& it) { return it.text.startsWith(QLatin1String("127.0.0.1:")); }));
        QVERIFY(screen.clickUntil(
            *copy, [&] { return bool(screen.wait(QStringLiteral("remotePairScreen/.*pairCopied"), 5000)); }));

        // The phone: Remote, then Scan, which finds no camera and takes the code pasted.
        const auto link = phone.wait(QStringLiteral("remoteLink"));
        QVERIFY2(link, "the phone layout's Use as a remote is not shown");
        QVERIFY(phone.clickUntil(
            *link, [&] { return bool(phone.wait(QStringLiteral("remoteControlScreen/.*scanButton"), 5000)); }));
        const auto scan = phone.wait(QStringLiteral("remoteControlScreen/.*scanButton"));
        QVERIFY(scan);
        QVERIFY(phone.clickUntil(*scan, [&] {
            return bool(phone.wait(QStringLiteral("scannerPage/.*noCameraText"), 8000, [](const UiItem& it) {
                return it.text.startsWith(QLatin1String("No camera found"));
            }));
        }));
        const auto field = phone.wait(QStringLiteral("scannerPage/.*pasteField"));
        QVERIFY(field);
        QVERIFY(phone.clickUntil(*field, [&] {
            return bool(phone.wait(QStringLiteral("scannerPage/.*pasteField"), 5000,
                                   [](const UiItem& it) { return it.focus; }));
        }));
        bool pasted = false;
        for (int attempt = 0; attempt < 3 && !pasted; ++attempt) {
            phone.keys({QStringLiteral("ctrl+v")});
            pasted = bool(phone.wait(QStringLiteral("scannerPage/.*pasteField"), 5000, [](const UiItem& it) {
                return it.text.startsWith(QLatin1String("quendal://pair?"));
            }));
        }
        QVERIFY2(pasted, "the code did not paste from the big screen's clipboard");
        const auto pair = phone.wait(QStringLiteral("scannerPage/.*pastePair"));
        QVERIFY(pair);
        phone.click(*pair);

        QVERIFY2(phone.wait(QStringLiteral("remoteControlScreen/.*remotePane"), 30000), qPrintable(phone.lastWords()));
        QVERIFY(phone.wait(QStringLiteral("remoteControlScreen/.*remoteTitle"), 5000,
                           [](const UiItem& it) { return it.text == QLatin1String("Quendal"); }));
        QVERIFY(screen.wait(QStringLiteral("remotePairScreen/.*pairMessage"), 15000, [](const UiItem& it) {
            return it.text.contains(QLatin1String("is now paired.\nIt will reconnect on its own"));
        }));
        QVERIFY(!screen.output().contains(QLatin1String("quendal://pair"))); // the code is in no log

        // The phone drives the big screen: Back closes its pairing page, typed text reaches it.
        const auto back = phone.wait(QStringLiteral("remoteControlScreen/.*remote_back"));
        QVERIFY(back);
        phone.click(*back);
        QVERIFY2(screen.waitGone(QStringLiteral("remotePairScreen")), "Back from the phone did not close the page");
        const auto typeButton = phone.wait(QStringLiteral("remoteControlScreen/.*typeButton"));
        QVERIFY(typeButton);
        phone.click(*typeButton);
        QVERIFY(phone.wait(QStringLiteral("typeField")));
        phone.type(QStringLiteral("abc"));
        phone.keys({QStringLiteral("Return")});
        QVERIFY2(screen.wait(
                     QStringLiteral("snackBar/snackText"), 15000,
                     [](const UiItem& it) { return it.text == QLatin1String("Open Search first, then send \"abc\""); }),
                 "the typed text did not reach the big screen");

        // The big screen drives the phone: Remove ends its session, and it shows its connect pane.
        const auto cardAgain = screen.wait(QStringLiteral("pairingCard"));
        QVERIFY(cardAgain);
        screen.click(*cardAgain);
        const auto remove = screen.wait(QStringLiteral("remotePairScreen/.*removePhone0"));
        QVERIFY(remove);
        screen.click(*remove);
        QVERIFY2(phone.wait(QStringLiteral("remoteControlScreen/.*connectPane"), 15000), "the phone stayed connected");
        QVERIFY(phone.wait(QStringLiteral("remoteControlScreen/.*savedScreen0")));
        QVERIFY(screen.running() && phone.running());
        for (App* app : {&screen, &phone})
            QVERIFY2(!app->output().contains(QLatin1String("ERROR: AddressSanitizer")), qPrintable(app->lastWords()));
    }
};

QTEST_MAIN(TestRemoteTwoApps)
#include "tst_remote_two_apps.moc"
