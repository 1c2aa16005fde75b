// The default output through a real PulseAudio server with made-up sound cards, and without one.
#include "platform/pulse_audio_output.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A private sound server whose sinks are null sinks carrying the properties real cards have.
class SoundServer {
public:
    // Returns as soon as the process has been launched, so the caller has to wait for ready()
    // before using the sinks. If the script can't be opened, no server starts and ready() gives up
    // after its 10 seconds.
    explicit SoundServer(const QStringList& sinks)
    {
        QFile script(dir_.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        // Anonymous access lets clients in without the cookie file, which a client running with
        // another HOME would not find.
        script.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket().toUtf8() + "\n");
        for (const QString& s : sinks)
            script.write("load-module module-null-sink " + s.toUtf8() + "\n");
        script.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child's home, runtime and config folders all point into the temporary folder, so it
        // neither reads nor changes the sound setup of the person running the tests.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default startup script, so the sinks are just those given with -F. Staying
        // in the foreground keeps the server a child that terminate() can reach, and the idle time
        // of -1 keeps it alive between two pactl calls.
        server_.start(QStringLiteral("pulseaudio"),
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                       "--log-level=error", "-F", script.fileName()});
        // PulseAudioOutput is given no address, so the client library has to find the private
        // server through this variable of the test process.
        qputenv("PULSE_SERVER", "unix:" + socket().toUtf8());
    }
    ~SoundServer()
    {
        qunsetenv("PULSE_SERVER");
        server_.terminate();
        if (!server_.waitForFinished(5000))
            server_.kill();
    }
    QString socket() const { return dir_.filePath(QStringLiteral("native")); }
    // Polls until pactl can name a default sink, which needs both a listening socket and a loaded
    // sink. False after 10 seconds.
    bool ready()
    {
        return QTest::qWaitFor([this] { return !defaultSink().isEmpty(); }, 10000);
    }
    // Empty when pactl fails, which ready() reads as not up yet. Trimming drops the line end that
    // would break the comparison with a plain sink name.
    QString defaultSink() const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"),
                {QStringLiteral("--server=unix:") + socket(), QStringLiteral("get-default-sink")});
        p.waitForFinished(5000);
        return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
    }
    void setDefault(const QString& name) const
    {
        QProcess::execute(QStringLiteral("pactl"),
                          {QStringLiteral("--server=unix:") + socket(), QStringLiteral("set-default-sink"), name});
    }

private:
    // Declared before the process so that it is destroyed after it: the folder with the socket and
    // script goes only once the server has ended.
    QTemporaryDir dir_;
    QProcess server_;
};

// An empty result means no answer within 15 seconds, which the tests can tell apart from an answer
// of false.
std::optional<bool> makeBuiltinDefault(PulseAudioOutput& output, int* loopTurns = nullptr)
{
    std::optional<bool> answer;
    QTimer ticker;
    int turns = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(20);
    output.makeDefault(sink_choice::builtin, [&](bool ok) { answer = ok; });
    // qWaitFor runs the event loop, which both the output's answer and the ticker need in order to
    // arrive.
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return answer.has_value(); }, 15000);
    if (loopTurns)
        *loopTurns = turns;
    return answer;
}

} // namespace

class TstPulseOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(),
                 "pulseaudio is missing: run scripts/setup");
    }

    void realServer_data()
    {
        QTest::addColumn<QStringList>("sinks");
        QTest::addColumn<QString>("defaultBefore");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("defaultAfter");

        // Form factor, bus and description all look like the built-in speakers; the profile name
        // alone gives the HDMI output away.
        const QString hdmi = "sink_name=hdmi sink_properties='device.description=\"Built-in Audio\" "
                             "device.form_factor=internal device.bus=pci device.profile.name=hdmi-stereo'";
        const QString analog = "sink_name=analog sink_properties='device.form_factor=internal device.bus=pci "
                               "device.profile.name=analog-stereo'";
        const QString pciCard = "sink_name=card sink_properties='device.bus=pci device.profile.name=analog-stereo'";
        // Calls itself internal too, so the form factor can't be trusted without the bus.
        const QString usb = "sink_name=usb sink_properties='device.form_factor=internal device.bus=usb'";
        const QString bluetooth = "sink_name=bt sink_properties='device.form_factor=headset device.bus=bluetooth'";

        // The wanted sink comes last, so picking the first sink or the first PCI card would fail
        // here.
        QTest::newRow("internal analog, not the HDMI called Built-in Audio")
            << QStringList{hdmi, pciCard, analog} << "hdmi" << true << "analog";
        QTest::newRow("a PCI card when none is internal") << QStringList{usb, pciCard} << "usb" << true << "card";
        QTest::newRow("only HDMI, USB and Bluetooth: left as it was")
            << QStringList{hdmi, usb, bluetooth} << "bt" << false << "bt";
    }

    void realServer()
    {
        QFETCH(QStringList, sinks);
        QFETCH(QString, defaultBefore);
        QFETCH(bool, answer);
        QFETCH(QString, defaultAfter);

        SoundServer server(sinks);
        QVERIFY2(server.ready(), "the sound server did not start");
        // A known starting default is needed to tell a sink that was left alone from one that was
        // chosen; the comparison below proves the setting took hold.
        server.setDefault(defaultBefore);
        QCOMPARE(server.defaultSink(), defaultBefore);

        PulseAudioOutput output;
        QCOMPARE(makeBuiltinDefault(output), std::optional<bool>(answer));
        QCOMPARE(server.defaultSink(), defaultAfter);
    }

    void noServer()
    {
        QTemporaryDir dir;
        // The folder exists but holds no socket, so connecting fails, and the answer has to be
        // false rather than none at all.
        qputenv("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("nothing-here")).toUtf8());
        PulseAudioOutput output;
        QCOMPARE(makeBuiltinDefault(output), std::optional<bool>(false));
        qunsetenv("PULSE_SERVER");
    }

    // A server that takes the connection and never speaks: the answer is false once the bound has
    // passed, and the event loop kept running meanwhile.
    void silentServer()
    {
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.filePath(QStringLiteral("silent"))));
        qputenv("PULSE_SERVER", "unix:" + silent.fullServerName().toUtf8());

        PulseAudioOutput output(600);
        int turns = 0;
        QCOMPARE(makeBuiltinDefault(output, &turns), std::optional<bool>(false));
        // With a tick every 20 ms, a 600 ms bound leaves room for about 30 turns. Five is enough
        // to rule out a blocking wait and still passes on a busy machine.
        QVERIFY2(turns >= 5, qPrintable(QStringLiteral("the event loop turned %1 times").arg(turns)));
        qunsetenv("PULSE_SERVER");
    }
};

QTEST_GUILESS_MAIN(TstPulseOutput)
#include "tst_pulse_output.moc"
