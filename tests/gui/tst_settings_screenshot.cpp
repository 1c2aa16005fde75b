#include "base/app_log.h"
#include "base/detached.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "find_item.h"
#include "gl_driver.h"
#include "l10n/app_strings.h"
#include "screens/settings/settings_content.h"
#include "screens/settings/settings_family.h"
#include "screens/settings/settings_general.h"
#include "screens/settings/settings_playback.h"
#include "screens/settings/settings_playlists.h"
#include "screens/settings/settings_screen.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "services/user/parental_service.h"
#include "services/user/playlist_manager.h"
#include "services/user/profile_service.h"
#include "test_home.h"
#include "ui_scene.h"

#include <QFontMetricsF>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

bool isAccent(QColor c) { return c.red() < 90 && c.green() > 170 && c.blue() > 200; }

// Whether any pixel of the row's left edge, where its focus border runs, is in the accent colour.
bool hasAccentEdge(const QImage& shot, QQuickItem* row)
{
    for (int dx = 2; dx <= 8; ++dx) {
        const QPointF p = row->mapToScene({qreal(dx), row->height() / 2});
        if (isAccent(shot.pixelColor((p * shot.devicePixelRatio()).toPoint())))
            return true;
    }
    return false;
}

UserInfo activeAccount()
{
    UserInfo u;
    u.status = QStringLiteral("Active");
    u.expDate = QDateTime(QDate(2027, 3, 5), QTime(20, 0));
    u.maxConnections = 2;
    return u;
}

PlaylistConfig playlist(const QString& name, const QString& server, bool enabled)
{
    PlaylistConfig p;
    p.id = PlaylistManager::generateId();
    p.name = name;
    p.config = XtreamConfig{name, server, QStringLiteral("alice"), QStringLiteral("s3cret&Pass")};
    p.enabled = enabled;
    return p;
}

// What the sections show: two playlists (one off), a kids profile, a PIN with a locked
// category, and the custom content-warning filter.
void storeSections()
{
    QVERIFY(QCoro::waitFor(
        PlaylistManager::add(playlist(QStringLiteral("Living Room"), QStringLiteral("http://tv.example:8080"), true))));
    QVERIFY(QCoro::waitFor(PlaylistManager::add(
        playlist(QStringLiteral("Sports Pack"), QStringLiteral("https://sports.example"), false))));
    QVERIFY(QCoro::waitFor(ProfileService::addProfile(
        Profile{ProfileService::generateId(), QStringLiteral("Mia"), QStringLiteral("\U0001F98A"), true})));
    QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
    QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("12")));
    QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("ag1:40")));
    QVERIFY(Preferences::setInt(pref::kContentWarningMode, 3));
    QVERIFY(Preferences::setStringList(pref::kContentWarningCustom, {"Gore", "Violence"}));
}

} // namespace

// The settings screen on a real display: the top, the player rows with a focused row, a choice
// dialog, Arabic and a phone-sized window. The screenshots go to the artifacts folder.
class TestSettingsScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { keepGlDriverLoaded(); }

    void shots_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("focus"); // the row given focus, "" for none
        QTest::addColumn<bool>("dialog");
        QTest::newRow("tv-en-top") << "en" << QSize(1280, 720) << "" << false;
        QTest::newRow("tv-en-player") << "en" << QSize(1280, 720) << "skipRow" << false;
        QTest::newRow("tv-en-dialog") << "en" << QSize(1280, 720) << "bufferSizeRow" << true;
        QTest::newRow("tv-ar-player") << "ar" << QSize(1280, 720) << "bufferSizeRow" << false;
        QTest::newRow("phone-fr-remote") << "fr" << QSize(420, 860) << "pairPhoneRow" << false;
    }
    void shots()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        QFETCH(QString, focus);
        QFETCH(bool, dialog);
        TestHome home;
        QCoro::waitFor(AppLocale::set(lang));
        QVERIFY(Preferences::setInt(pref::kBufferSize, 64));
        UiScene scene;
        scene.window()->resize(size);
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        // Mirrored for Arabic as the app's root mirrors everything.
        std::unique_ptr<QQuickItem> root(scene.make("import QtQuick\nimport Quendal\n"
                                                    "FocusScope { LayoutMirroring.enabled: AppLocale.rightToLeft\n"
                                                    "  LayoutMirroring.childrenInherit: true\n"
                                                    "  SettingsScreen { anchors.fill: parent; focus: true } }"));
        QVERIFY(root);
        root->setZ(-1); // under the scene's dialog host, as screens are in the app
        QQuickItem* screen = scene.find(QStringLiteral("settingsScreen"));
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        state->general()->setConfig(XtreamConfig{QStringLiteral("Living Room"),
                                                 QStringLiteral("http://tv.example:8080/"), QStringLiteral("alice"),
                                                 QStringLiteral("s3cretPass")});
        state->general()->setUserInfo(std::optional<UserInfo>(activeAccount()));
        QTRY_VERIFY(state->playback()->settingsLoaded() && state->family()->profilesLoaded() &&
                    state->playlists()->playlistsLoaded());

        root->forceActiveFocus();
        QQuickItem* row = focus.isEmpty() ? nullptr : scene.find(focus);
        if (row) {
            row->forceActiveFocus();
            QTRY_VERIFY(row->hasActiveFocus());
        }
        if (dialog) {
            state->playback()->changeBufferSize();
            QTRY_VERIFY(scene.find(QStringLiteral("settingsChoiceDialog")));
        }
        QTest::qWait(700); // the rows' layout and the dialog's first frame
        if (row && !dialog) {
            // The focused row scrolls into view.
            const int bottom = size.height();
            QTRY_VERIFY2_WITH_TIMEOUT(
                [&] {
                    const QRectF r = row->mapRectToScene(row->boundingRect());
                    return r.top() >= 72 && r.bottom() <= bottom;
                }(),
                "the focused row is not in view", 10000);
        }
        QTest::qWait(300);
        QImage shot = scene.window()->grabWindow();
        QVERIFY(!shot.isNull());
        const QString path =
            testArtifactDir() + QStringLiteral("/settings_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;

        if (row && !dialog) {
            // The focused row is drawn inside its border.
            if (!row->property("plain").toBool())
                QVERIFY2(hasAccentEdge(shot, row), "no focus border on the focused row");
        }
        // The app-language texts follow the language; every other text stays English.
        QQuickItem* language = scene.find(QStringLiteral("languageRow"));
        QCOMPARE(language->property("title").toString(), app_strings::tr(QStringLiteral("settings.appLanguage")));
        QCOMPARE(language->property("trailing").toString(), AppLocale::nativeName(lang));
        QCOMPARE(scene.find(QStringLiteral("bufferSizeRow"))->property("title").toString(),
                 QStringLiteral("Buffer Size"));
        QCOMPARE(scene.find(QStringLiteral("bufferSizeRow"))->property("trailing").toString(), QStringLiteral("64 MB"));
        QCOMPARE(scene.find(QStringLiteral("controlScreenRow"))->isVisible(), size.width() <= 800);
        if (lang == QLatin1String("ar") && row) {
            // Right to left: the trailing value sits on the left half.
            QQuickItem* trailing = findItem(row, QStringLiteral("tileTrailing"));
            QVERIFY(trailing);
            QVERIFY(trailing->mapToScene({0, 0}).x() < size.width() / 2.0);
        }
        root.reset();
        UiHost::resetForTests();
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    // Each section with its rows filled in, and the dialogs its rows open.
    void sections_data()
    {
        QTest::addColumn<QString>("focus");  // the row scrolled to and focused
        QTest::addColumn<QString>("action"); // the state's method the row runs, "" for none
        QTest::addColumn<QString>("dialog"); // what the action shows
        QTest::newRow("playlists") << "playlist1"
                                   << ""
                                   << "";
        QTest::newRow("playlist-menu") << "playlist0"
                                       << "showPlaylistMenu"
                                       << "settingsChoiceDialog";
        QTest::newRow("profiles-parental") << "lockedCategoriesRow"
                                           << ""
                                           << "";
        QTest::newRow("new-profile") << "addProfileRow"
                                     << "showAddProfileDialog"
                                     << "addProfileDialog";
        QTest::newRow("change-pin") << "pinRow"
                                    << "showSetPinDialog"
                                    << "pinDialog";
        QTest::newRow("locked-categories") << "lockedCategoriesRow"
                                           << "lockedDialog"
                                           << "lockedDialog";
        QTest::newRow("warnings") << "customCategoriesRow"
                                  << ""
                                  << "";
        QTest::newRow("filter-mode") << "filterModeRow"
                                     << "showFilterModeDialog"
                                     << "settingsChoiceDialog";
        QTest::newRow("custom-categories") << "customCategoriesRow"
                                           << "showCustomCategoriesDialog"
                                           << "checkDialog";
        QTest::newRow("synopsis-language") << "synopsisLanguageRow"
                                           << "showMetadataLanguageDialog"
                                           << "settingsChoiceDialog";
        QTest::newRow("general") << "diagnosticsRow"
                                 << ""
                                 << "";
        QTest::newRow("share-qr") << "shareQrRow"
                                  << "showShareQrDialog"
                                  << "shareDialog";
        QTest::newRow("debug-logs") << "debugLogsRow"
                                    << "showDebugLogs"
                                    << "logDialog";
    }
    void sections()
    {
        QFETCH(QString, focus);
        QFETCH(QString, action);
        QFETCH(QString, dialog);
        TestHome home;
        storeSections();
        for (int i = 0; i < 40; ++i)
            AppLog::d(QStringLiteral("demo"), QStringLiteral("line %1 of the log, as the app writes them").arg(i));
        UiScene scene;
        scene.window()->resize(1280, 720);
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        std::unique_ptr<QQuickItem> root(
            scene.make("import QtQuick\nimport Quendal\n"
                       "FocusScope { SettingsScreen { anchors.fill: parent; focus: true } }"));
        QVERIFY(root);
        root->setZ(-1);
        auto* state = scene.find(QStringLiteral("settingsScreen"))->property("settings").value<SettingsScreenState*>();
        state->general()->setConfig(XtreamConfig{QStringLiteral("Living Room"),
                                                 QStringLiteral("http://tv.example:8080"), QStringLiteral("alice"),
                                                 QStringLiteral("s3cret&Pass")});
        QTRY_VERIFY(state->playlists()->playlistsLoaded() && state->family()->profilesLoaded() &&
                    state->family()->parentalLoaded() && state->content()->warningsLoaded() &&
                    state->content()->settingsLoaded() && state->playback()->settingsLoaded());
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = scene.find(focus)) && row->isVisible());
        root->forceActiveFocus();
        row->forceActiveFocus();
        QTRY_VERIFY(row->hasActiveFocus());
        QTest::qWait(400); // scrolled into view
        if (action == QLatin1String("showPlaylistMenu")) {
            state->playlists()->showPlaylistMenu(state->playlists()->playlists().constFirst().id);
        } else if (action == QLatin1String("lockedDialog")) {
            // The editor opens once the PIN is entered: shown here straight away.
            async::detached(
                UiHost::showDialog(QUrl(QStringLiteral("qrc:/Quendal/screens/settings/SettingsLockedDialog.qml")),
                                   {{QStringLiteral("settings"), QVariant::fromValue(state->family())}}));
        } else if (!action.isEmpty()) {
            // Run by the section that has it.
            const QByteArray method = action.toLatin1();
            QObject* section = nullptr;
            for (QObject* s : state->children()) {
                if (s->metaObject()->indexOfMethod(method + "()") >= 0)
                    section = s;
            }
            QVERIFY2(section, method.constData());
            QVERIFY(QMetaObject::invokeMethod(section, method.constData()));
        }
        if (!dialog.isEmpty())
            QTRY_VERIFY(scene.find(dialog));
        QTest::qWait(600);
        if (dialog == QLatin1String("logDialog")) {
            // Lines are spaced at 1.4 times their height.
            QQuickItem* text = scene.find(QStringLiteral("logText"));
            QVERIFY(text);
            const qreal perLine = text->property("contentHeight").toReal() / text->property("lineCount").toInt();
            const qreal natural = QFontMetricsF(text->property("font").value<QFont>()).height();
            QVERIFY2(perLine > 1.3 * natural && perLine < 1.5 * natural,
                     qPrintable(QStringLiteral("%1 per line, %2 without spacing").arg(perLine).arg(natural)));
        }
        const QImage shot = scene.window()->grabWindow();
        const QString path =
            testArtifactDir() + QStringLiteral("/settings_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(shot.save(path));
        qInfo().noquote() << "screenshot:" << path;
        root.reset();
        UiHost::resetForTests();
    }
};

QTEST_MAIN(TestSettingsScreenshot)
#include "tst_settings_screenshot.moc"
