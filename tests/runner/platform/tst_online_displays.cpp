// Online displays from a DRM connector tree on disk, and which connector names are built in.
#include "platform/online_displays.h"
#include "platform/screens.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Screen list with names chosen by the test, used as the fallback of SysfsDisplays. Only the names
// matter here; the other fields and the window calls return neutral values.
class ListedScreens : public Screens {
public:
    QStringList names;
    QList<ScreenInfo> list() const override
    {
        QList<ScreenInfo> out;
        for (const QString& n : names)
            out.append({n, {}, {}, {}, 1.0});
        return out;
    }
    int primary() const override { return 0; }
    int windowScreen(const QWindow*) const override { return 0; }
    bool place(QWindow*, int) override { return false; }
};

// "name=status" makes name/status; a bare name makes an empty folder (a card or render node).
void makeTree(const QString& root, const QStringList& entries)
{
    for (const QString& e : entries) {
        const QString name = e.section(QLatin1Char('='), 0, 0);
        QDir().mkpath(root + QLatin1Char('/') + name);
        // Without "=" the folder stays empty. The missing status file is what sets a card or
        // render node apart from a connector in this tree.
        if (!e.contains(QLatin1Char('=')))
            continue;
        QFile f(root + QLatin1Char('/') + name + QStringLiteral("/status"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The line break is written because the kernel ends its sysfs status files with one, so
        // the reader has to cope with it.
        f.write(e.section(QLatin1Char('='), 1).toUtf8() + "\n");
    }
}

} // namespace

// Covers two separate questions: what a connector name says about the display, and which
// connectors are online. The second runs on a temporary folder, so the machine's own displays have
// no influence.
class TstOnlineDisplays : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kind_data()
    {
        using K = online_displays::Kind;
        QTest::addColumn<QString>("name");
        QTest::addColumn<K>("kind");
        for (const char* n : {"eDP-1", "eDP1", "eDP", "LVDS-1", "LVDS1", "DSI-1", "edp-2"})
            QTest::newRow(n) << n << K::BuiltIn;
        for (const char* n : {"HDMI-A-1", "HDMI1", "HDMI-0", "DP-1", "DP-1-2", "DP2", "DisplayPort-0", "DVI-D-1",
                              "DVI-I-1", "VGA-1", "VGA1", "DFP-0", "USB-1"})
            QTest::newRow(n) << n << K::External;
        // An empty row name would be hard to spot in the test output, so that row is called
        // "empty" while the tested value stays "".
        for (const char* n : {"Virtual-1", "Writeback-1", "screen", "XWAYLAND0", "", "Unknown-1"})
            QTest::newRow(*n ? n : "empty") << n << K::Unknown;
    }
    void kind()
    {
        QFETCH(QString, name);
        QFETCH(online_displays::Kind, kind);
        QCOMPARE(online_displays::kind(name), kind);
    }

    void connected_data()
    {
        QTest::addColumn<QStringList>("tree"); // empty: no folder at all
        QTest::addColumn<QStringList>("screens");
        QTest::addColumn<QStringList>("online");

        // The card prefix is cut off, so card1-DP-2 is reported as DP-2; the statuses
        // "disconnected" and "unknown" are left out. DP-2 is missing from the screens, which shows
        // that the answer came from the tree.
        QTest::newRow("connected connectors of every card") << QStringList{"card0",
                                                                           "card0-eDP-1=connected",
                                                                           "card0-HDMI-A-1=disconnected",
                                                                           "card1-DP-2=connected",
                                                                           "card1-Writeback-1=unknown",
                                                                           "renderD128",
                                                                           "version"}
                                                            << QStringList{"eDP-1"} << QStringList{"eDP-1", "DP-2"};
        // A tree with connectors is believed even when none is connected: the result is empty and
        // "screen" must not appear. The screens step in only when the tree has no connector, as in
        // the next two rows.
        QTest::newRow("all disconnected: none, screens not used")
            << QStringList{"card0", "card0-HDMI-A-1=disconnected"} << QStringList{"screen"} << QStringList{};
        QTest::newRow("no connectors: the screens stand in")
            << QStringList{"card0", "renderD128"} << QStringList{"eDP-1", "HDMI-1"} << QStringList{"eDP-1", "HDMI-1"};
        QTest::newRow("no drm folder: the screens stand in")
            << QStringList{} << QStringList{"screen"} << QStringList{"screen"};
    }
    void connected()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, screens);
        QFETCH(QStringList, online);

        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("drm"));
        // An empty tree leaves the root uncreated, which gives the case of a missing drm folder.
        if (!tree.isEmpty())
            makeTree(root, tree);
        ListedScreens fallback;
        fallback.names = screens;
        // List comparison depends on order, so the connectors must come out as in the table, with
        // those of card0 before card1.
        QCOMPARE(SysfsDisplays(&fallback, root).connected(), online);
    }
};

QTEST_GUILESS_MAIN(TstOnlineDisplays)
#include "tst_online_displays.moc"
