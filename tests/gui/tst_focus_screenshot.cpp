/*
 * Draws a grid of eight focusable tiles in English and in Arabic, grabs the window and checks the
 * picture against the items' positions. The second tile takes the focus by itself, and the first
 * serves as the unfocused one to compare with. The language must be set before the QML loads, and
 * the focus ring must be at full width before the grab. Item positions are then mapped to the
 * scene and scaled to the grab's pixels to read single colours.
 */
#include "qml_harness.h"
#include "services/ui/app_locale.h"
#include "test_home.h"

#include "gl_driver.h"

#include <QtTest>

namespace {

// The keys and icons are parallel lists that the Repeater indexes, so both need as many entries as
// the model's 8. Four tiles of 250 with three gaps of 28 take 1084, which fits the 1280 window
// with its margins of 48.
const QByteArray kGrid = R"(
import QtQuick
import Quendal
TVNavigationRoot {
    readonly property var keys: ["nav.home", "nav.live", "nav.movies", "nav.series",
                                 "nav.guide", "nav.search", "home.continueWatching", "nav.settings"]
    readonly property var icons: ["🏠", "📡", "🎬", "📺", "🗓️", "🔍", "⏯️", "⚙️"]
    Rectangle { anchors.fill: parent; color: AppTheme.background }
    Text {
        id: title
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 48
        text: AppStrings.tr("login.streamMedia")
        textFormat: Text.PlainText
        color: AppTheme.appBarTitle
        font.family: AppTheme.fontFamily
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
    Grid {
        anchors.left: parent.left
        anchors.top: title.bottom
        anchors.margins: 48
        columns: 4
        spacing: 28
        Repeater {
            model: 8
            TVFocusable {
                objectName: "tile" + index
                width: 250; height: 150
                autofocus: index === 1
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: AppTheme.card
                    Column {
                        anchors.centerIn: parent
                        spacing: 10
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: icons[index]
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 40
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: AppStrings.tr(keys[index])
                            textFormat: Text.PlainText
                            color: AppTheme.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 18
                        }
                    }
                }
            }
        }
    }
}
)";

// A bright cyan: little red with strong green and blue.
bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

} // namespace

// Each language runs as a row of its own with a fresh home and window.
class TestFocusScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void gridWithRing_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void gridWithRing()
    {
        QFETCH(QString, lang);
        TestHome home;
        QCoro::waitFor(AppLocale::set(lang));
        QmlHarness h;
        QVERIFY(h.load(kGrid, QSize(1280, 720)));
        auto* focused = h.item("tile1");
        auto* first = h.item("tile0");
        QTRY_VERIFY(focused->hasActiveFocus());
        auto* ring = focused->findChild<QQuickItem*>(QStringLiteral("focusRing"));
        // The type behind border is private to Qt Quick, so its width is read through QObject. The
        // check is retried until the ring has its full 2.5.
        QTRY_COMPARE(ring->property("border").value<QObject*>()->property("width").toReal(), 2.5);
        QTest::qWait(300); // the glow's fade and a few frames
        const QImage shot = h.view()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString path = testArtifactDir() + QStringLiteral("/focus_grid_%1.png").arg(lang);
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        // Right to left in Arabic: the first tile sits right of the second.
        const qreal firstX = first->mapToScene({0, 0}).x(), secondX = focused->mapToScene({0, 0}).x();
        // One comparison covers both languages: the first tile must be on the right in Arabic and
        // must not be in English.
        QCOMPARE(firstX > secondX, lang == QLatin1String("ar"));

        // The ring: accent on the focused tile's top edge, none on its neighbour's.
        const qreal dpr = shot.devicePixelRatio();
        // Samples one unit below the tile's top edge, inside the 2.5 wide ring, and at half the
        // width, well away from the rounded corners.
        auto edge = [&](QQuickItem* tile) {
            const QPointF p = tile->mapToScene({tile->width() / 2, 1});
            return shot.pixelColor((p * dpr).toPoint());
        };
        QVERIFY2(isAccent(edge(focused)), qPrintable(edge(focused).name()));
        QVERIFY(!isAccent(edge(first)));
        // Puts the language back, as it is set through a static call and not tied to this window.
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }
};

QTEST_MAIN(TestFocusScreenshot)
#include "tst_focus_screenshot.moc"
