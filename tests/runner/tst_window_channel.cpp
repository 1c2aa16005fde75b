// The window channel's answers over made-up screens, connectors and sound cards.
#include "channel_calls.h"
#include "window_channel.h"

#include <QTest>
#include <QWindow>

using quendal::embedding::MethodChannel;

namespace {

// Screens held in memory: a test fills the fields, the channel reads them through the interface,
// and the test then looks at where the window ended up.
class FakeScreens : public Screens {
public:
    // Works moves the window and reports success, Refused reports failure, and Ignored reports
    // success while the window stays where it was.
    enum class Placement { Works, Refused, Ignored };
    QList<ScreenInfo> screens;
    int primaryIndex = 0;
    // An index into the screens, as is the primary one; -1 stands for no screen.
    int current = 0;
    Placement placement = Placement::Works;

    QList<ScreenInfo> list() const override { return screens; }
    int primary() const override { return primaryIndex; }
    int windowScreen(const QWindow*) const override { return current; }
    bool place(QWindow*, int index) override
    {
        if (placement == Placement::Refused)
            return false;
        if (placement == Placement::Works)
            current = index;
        // Ignored gets here with the index unchanged, so the return value alone can't prove a
        // move; the screen has to be asked for again.
        return true;
    }
};

// Connectors are kept apart from screens because mirrored displays have two connectors online but
// show up as a single screen.
class FakeDisplays : public OnlineDisplays {
public:
    QStringList online;
    QStringList connected() const override { return online; }
};

// Runs the choice function it is handed over the made-up sinks and answers before makeDefault
// returns, so no event loop is needed for it.
class FakeAudio : public AudioOutput {
public:
    QList<SinkInfo> sinks;
    bool serverFails = false;
    // No made-up sink has this name, so finding it afterwards proves that the default was left
    // alone.
    QString defaultSink = QStringLiteral("previous");

    void makeDefault(Choose choose, std::function<void(bool)> done) override
    {
        // A failing server never gets as far as choosing; it ends in the same negative index as a
        // choice that finds nothing.
        const int i = serverFails ? -1 : choose(sinks);
        if (i >= 0)
            defaultSink = sinks.at(i).name;
        done(i >= 0);
    }
};

// Width and height are in logical pixels. The second rectangle leaves out a 32 pixel strip at the
// top, so 1080 rows become 1048. Every screen starts at 0,0, which means position can't tell two
// of them apart.
ScreenInfo screen(const QString& name, int w = 1920, int h = 1080, qreal dpr = 1.0, const QString& model = {})
{
    return {name, model, QRect(0, 0, w, h), QRect(0, 32, w, h - 32), dpr};
}

// The description is the same for every sink, so no row can pass by reading it. Profile and
// hasOutput keep their defaults here, and rows that need others set them afterwards.
SinkInfo sink(const QString& name, const QString& formFactor, const QString& bus, const QString& port,
              const QString& portDescription = {}, bool portIsHdmi = false)
{
    SinkInfo s;
    s.name = name;
    s.description = QStringLiteral("Built-in Audio");
    s.formFactor = formFactor;
    s.bus = bus;
    s.port = port;
    s.portDescription = portDescription;
    s.portIsHdmi = portIsHdmi;
    return s;
}

// The whole answer is compared, so an extra or absent key fails as well. The sizes are physical
// pixels.
QVariantMap info(const QString& name, int w, int h, bool is4k)
{
    return {{"name", name}, {"width", w}, {"height", h}, {"is4k", is4k}};
}

} // namespace

// Lets these types be columns of the data tables. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<ScreenInfo>)
Q_DECLARE_METATYPE(QList<SinkInfo>)
Q_DECLARE_METATYPE(FakeScreens::Placement)

class TstWindowChannel : public QObject {
    Q_OBJECT

    struct Rig {
        QWindow window;
        MethodChannel channel{WindowChannel::kName};
        // Shared with the installed channel, so a test can still change what the fakes report
        // after the constructor has run.
        std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
        std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
        std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
        Rig()
        {
            window.show();
            WindowChannel::install(&channel, &window, {screens, displays, audio});
        }
        // Reads the window's own state, not something a fake recorded, so leaving full screen is
        // checked on a real window.
        bool fullscreen() const { return window.windowStates().testFlag(Qt::WindowFullScreen); }
    };

private Q_SLOTS:
    // Each row gives the screens, the main one, the window's screen and the online connectors,
    // then the method called and its answer. The last two columns hold the window's screen and
    // full screen state after the call, which also shows that questions move nothing.
    void screens_data()
    {
        using P = FakeScreens::Placement;
        QTest::addColumn<QList<ScreenInfo>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<int>("windowOn");
        QTest::addColumn<QStringList>("online");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<P>("placement");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("windowAfter");
        QTest::addColumn<bool>("fullscreenAfter");

        // 1920 by 1080 at scale 2 is 3840 by 2160 physical pixels, which makes this 4k; the same
        // logical size at scale 1 in the next list is not.
        const QList<ScreenInfo> laptopAndTv = {screen("eDP-1"), screen("HDMI-A-1", 1920, 1080, 2.0)};
        const QList<ScreenInfo> laptopAndMonitor = {screen("eDP-1"), screen("HDMI-A-1")};
        const QStringList bothOnline = {"eDP-1", "HDMI-A-1"};

        QTest::newRow("info: scale 2 is 4k")
            << laptopAndTv << 0 << 0 << bothOnline << false << P::Works << "externalDisplayInfo"
            << QVariant(info("HDMI-A-1", 3840, 2160, true)) << 0 << false;
        QTest::newRow("info: scale 1") << laptopAndMonitor << 0 << 0 << bothOnline << false << P::Works
                                       << "externalDisplayInfo" << QVariant(info("HDMI-A-1", 1920, 1080, false)) << 0
                                       << false;
        // 1707 × 1.25 is 2133.75 and gives 2133, and 961 × 1.25 is 1201.25 and gives 1201. The
        // screen has a model text, and that is given as the name instead of the connector.
        QTest::newRow("info: fractional scale truncates")
            << QList<ScreenInfo>{screen("eDP-1"), screen("DP-2", 1707, 961, 1.25, "DELL U2720Q")} << 0 << 0
            << QStringList{"eDP-1", "DP-2"} << false << P::Works << "externalDisplayInfo"
            << QVariant(info("DELL U2720Q", 2133, 1201, false)) << 0 << false;
        // With no second screen the answer is an empty value, not a map with zeros.
        QTest::newRow("info: one screen") << QList<ScreenInfo>{screen("eDP-1")} << 0 << 0 << QStringList{"eDP-1"}
                                          << false << P::Works << "externalDisplayInfo" << QVariant() << 0 << false;
        // The answer describes the screen the window is not on, even when that is the laptop
        // panel.
        QTest::newRow("info: the other screen when on the external")
            << laptopAndTv << 0 << 1 << bothOnline << false << P::Works << "externalDisplayInfo"
            << QVariant(info("eDP-1", 1920, 1080, false)) << 1 << false;
        // With the window on no screen, the main screen takes its place: index 1 is main, so the
        // answer describes index 0.
        QTest::newRow("info: window off screen, primary is main")
            << laptopAndTv << 1 << -1 << bothOnline << false << P::Works << "externalDisplayInfo"
            << QVariant(info("eDP-1", 1920, 1080, false)) << -1 << false;
        QTest::newRow("info: no main screen takes the first")
            << laptopAndTv << -1 << -1 << bothOnline << false << P::Works << "externalDisplayInfo"
            << QVariant(info("eDP-1", 1920, 1080, false)) << -1 << false;

        // One screen with two connectors online is how mirroring looks. There is no second screen
        // to describe or move to, yet an external display is reported as present.
        const QList<ScreenInfo> laptopOnly = {screen("eDP-1")};
        QTest::newRow("mirrored: no info") << laptopOnly << 0 << 0 << bothOnline << false << P::Works
                                           << "externalDisplayInfo" << QVariant() << 0 << false;
        QTest::newRow("mirrored: external online") << laptopOnly << 0 << 0 << bothOnline << false << P::Works
                                                   << "hasExternalDisplay" << QVariant(true) << 0 << false;
        // The picture is on the external display already, so the window has to keep its full
        // screen state.
        QTest::newRow("mirrored: not moved") << laptopOnly << 0 << 0 << bothOnline << true << P::Works
                                             << "fullscreenOnExternal" << QVariant("mirrored") << 0 << true;
        // Same single screen, but just the panel's connector is online, which turns the answer
        // from mirrored into none.
        QTest::newRow("laptop alone: none") << laptopOnly << 0 << 0 << QStringList{"eDP-1"} << false << P::Works
                                            << "fullscreenOnExternal" << QVariant("none") << 0 << false;
        QTest::newRow("laptop alone: no external") << laptopOnly << 0 << 0 << QStringList{"eDP-1"} << false << P::Works
                                                   << "hasExternalDisplay" << QVariant(false) << 0 << false;

        // The window starts in full screen on the panel and ends on screen 1 out of full screen;
        // the move doesn't put it back.
        QTest::newRow("external: leaves full screen and moves")
            << laptopAndMonitor << 0 << 0 << bothOnline << true << P::Works << "fullscreenOnExternal"
            << QVariant("moved") << 1 << false;
        // Here the external screen is index 0 and the panel is main and holds the window, so
        // assuming the second entry is external would fail.
        QTest::newRow("external: listed first")
            << QList<ScreenInfo>{screen("HDMI-A-1"), screen("eDP-1")} << 1 << 1 << bothOnline << false << P::Works
            << "fullscreenOnExternal" << QVariant("moved") << 0 << false;
        // Nothing is left to move, so the answer is the same as for mirroring and full screen is
        // kept.
        QTest::newRow("external: already there, stays full screen")
            << laptopAndMonitor << 0 << 1 << bothOnline << true << P::Works << "fullscreenOnExternal"
            << QVariant("mirrored") << 1 << true;
        // Screens and connectors spell the same output differently, eDP1 against eDP-1 and HDMI1
        // against HDMI-A-1, so matching the names letter by letter would fail.
        QTest::newRow("external: intel driver names")
            << QList<ScreenInfo>{screen("eDP1"), screen("HDMI1")} << 0 << 0 << QStringList{"eDP-1", "HDMI-A-1"} << false
            << P::Works << "fullscreenOnExternal" << QVariant("moved") << 1 << false;
        // Even the number differs here, DisplayPort-0 against DP-1, so the kind of link has to be
        // recognised from the name.
        QTest::newRow("external: amdgpu driver names")
            << QList<ScreenInfo>{screen("eDP"), screen("DisplayPort-0")} << 0 << 0 << QStringList{"eDP-1", "DP-1"}
            << false << P::Works << "fullscreenOnExternal" << QVariant("moved") << 1 << false;

        // Neither panel is external, so the target is whichever one the window is not on: 0 goes
        // to 1 and 1 goes back to 0. The question about an external display is still answered with
        // false.
        const QList<ScreenInfo> twoPanels = {screen("eDP-1"), screen("eDP-2")};
        QTest::newRow("two built-in: moves to the second")
            << twoPanels << 0 << 0 << QStringList{"eDP-1", "eDP-2"} << false << P::Works << "fullscreenOnExternal"
            << QVariant("moved") << 1 << false;
        QTest::newRow("two built-in: back to the first")
            << twoPanels << 0 << 1 << QStringList{"eDP-1", "eDP-2"} << false << P::Works << "fullscreenOnExternal"
            << QVariant("moved") << 0 << false;
        QTest::newRow("two built-in: no external display")
            << twoPanels << 0 << 0 << QStringList{"eDP-1", "eDP-2"} << false << P::Works << "hasExternalDisplay"
            << QVariant(false) << 0 << false;
        // Names that reveal no kind of link are handled like two panels, so a window on 1 goes to
        // 0.
        QTest::newRow("unknown links: the screen the window is not on")
            << QList<ScreenInfo>{screen("XWAYLAND0"), screen("XWAYLAND1")} << 0 << 1
            << QStringList{"XWAYLAND0", "XWAYLAND1"} << false << P::Works << "fullscreenOnExternal" << QVariant("moved")
            << 0 << false;
        // A lone screen of unknown kind must not count as mirrored.
        QTest::newRow("unknown link alone: none")
            << QList<ScreenInfo>{screen("screen")} << 0 << 0 << QStringList{"screen"} << false << P::Works
            << "fullscreenOnExternal" << QVariant("none") << 0 << false;
        QTest::newRow("virtual machine display is not external")
            << QList<ScreenInfo>{screen("Virtual-1")} << 0 << 0 << QStringList{"Virtual-1"} << false << P::Works
            << "hasExternalDisplay" << QVariant(false) << 0 << false;

        // A failed move must not cost the viewer full screen: the window ends in the state it
        // started in.
        QTest::newRow("placement refused: stays full screen")
            << laptopAndMonitor << 0 << 0 << bothOnline << true << P::Refused << "fullscreenOnExternal"
            << QVariant("none") << 0 << true;
        // The move was reported as done but the window is still on 0, so the answer has to be
        // none.
        QTest::newRow("placement ignored") << laptopAndMonitor << 0 << 0 << bothOnline << false << P::Ignored
                                           << "fullscreenOnExternal" << QVariant("none") << 0 << false;
    }

    void screens()
    {
        QFETCH(QList<ScreenInfo>, screens);
        QFETCH(int, primary);
        QFETCH(int, windowOn);
        QFETCH(QStringList, online);
        QFETCH(bool, fullscreen);
        QFETCH(FakeScreens::Placement, placement);
        QFETCH(QString, method);
        QFETCH(QVariant, answer);
        QFETCH(int, windowAfter);
        QFETCH(bool, fullscreenAfter);

        Rig rig;
        // Filled in after the channel was installed, so these rows also need it to ask for the
        // screens at each call instead of remembering them.
        rig.screens->screens = screens;
        rig.screens->primaryIndex = primary;
        rig.screens->current = windowOn;
        rig.screens->placement = placement;
        rig.displays->online = online;
        if (fullscreen)
            rig.window.showFullScreen();
        // The window system may apply the state later, so this waits; calling the channel too
        // early would test the wrong starting state.
        QTRY_COMPARE(rig.fullscreen(), fullscreen);

        QCOMPARE(answerValue(callChannel(&rig.channel, method)), answer);
        QCOMPARE(rig.screens->current, windowAfter);
        QCOMPARE(rig.fullscreen(), fullscreenAfter);
    }

    // Two steps of choice are covered: an internal PCI sink first, then another PCI sink. HDMI,
    // DisplayPort, USB, Bluetooth and sinks without an output are passed over in both.
    void builtinOutput_data()
    {
        QTest::addColumn<QList<SinkInfo>>("sinks");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("defaultAfter");

        const SinkInfo analog = sink("pci-analog", "internal", "pci", "analog-output-speaker", "Speakers");
        // The HDMI and DisplayPort sinks each give themselves away differently: this one by the
        // port's type flag, the next by its port name and description, the third by the
        // description alone, and the last, which has no port, by its profile.
        const SinkInfo hdmi = sink("pci-hdmi", "internal", "pci", "hdmi-output-0", "HDMI / DisplayPort", true);
        const SinkInfo hdmiUntyped = sink("pci-hdmi2", "internal", "pci", "hdmi-output-1", "HDMI 2");
        const SinkInfo displayPort = sink("pci-dp", "", "pci", "output-3", "DisplayPort 2");
        SinkInfo hdmiProfile = sink("pci-hdmi-noport", "", "pci", "");
        hdmiProfile.profile = "hdmi-stereo-extra1";
        // Has no form factor, so it may be chosen only when no usable internal sink is there.
        const SinkInfo plainPci = sink("pci-card", "", "pci", "analog-output-lineout", "Line Out");
        const SinkInfo usb = sink("usb-dac", "internal", "usb", "analog-output", "Analog Output");
        const SinkInfo bluetooth = sink("bt-headset", "headset", "bluetooth", "headset-output", "Headset");
        // Equal to the best sink except that nothing can be heard from it.
        SinkInfo unplugged = analog;
        unplugged.name = "pci-unplugged";
        unplugged.hasOutput = false;

        QTest::newRow("internal analog") << QList<SinkInfo>{analog} << false << true << "pci-analog";
        QTest::newRow("HDMI called Built-in Audio")
            << QList<SinkInfo>{hdmi, hdmiUntyped} << false << false << "previous";
        // Both are PCI without a form factor, just like the plain card, so only the port
        // description and the profile keep them from being taken as second choice.
        QTest::newRow("DisplayPort and HDMI profile")
            << QList<SinkInfo>{displayPort, hdmiProfile} << false << false << "previous";
        QTest::newRow("HDMI listed before analog") << QList<SinkInfo>{hdmi, analog} << false << true << "pci-analog";
        // The plain card comes first in the list, so one pass that took the first PCI sink would
        // choose wrongly.
        QTest::newRow("internal before an earlier PCI card")
            << QList<SinkInfo>{plainPci, analog} << false << true << "pci-analog";
        // The USB sink fails on its bus and the next on its port, which leaves the third.
        QTest::newRow("PCI when nothing is internal")
            << QList<SinkInfo>{usb, displayPort, plainPci} << false << true << "pci-card";
        QTest::newRow("USB and Bluetooth never") << QList<SinkInfo>{usb, bluetooth} << false << false << "previous";
        QTest::newRow("no output on the internal card")
            << QList<SinkInfo>{unplugged, plainPci} << false << true << "pci-card";
        QTest::newRow("no sinks") << QList<SinkInfo>{} << false << false << "previous";
        // The list holds a sink that would be chosen, so the false can come from nothing but the
        // failing server.
        QTest::newRow("sound server fails") << QList<SinkInfo>{analog} << true << false << "previous";
    }

    void builtinOutput()
    {
        QFETCH(QList<SinkInfo>, sinks);
        QFETCH(bool, serverFails);
        QFETCH(bool, answer);
        QFETCH(QString, defaultAfter);

        Rig rig;
        rig.audio->sinks = sinks;
        rig.audio->serverFails = serverFails;
        QCOMPARE(answerValue(callChannel(&rig.channel, "systemOutputToBuiltin")), QVariant(answer));
        QCOMPARE(rig.audio->defaultSink, defaultAfter);
    }
};

// The rig shows a real window, which needs a GUI application rather than the core one.
QTEST_MAIN(TstWindowChannel)
#include "tst_window_channel.moc"
