#include "settings_fixture.h"

#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/site_links.h"
#include "find_item.h"
#include "iptv_app.h"
#include "l10n/app_strings.h"
#include "platform/url_opener.h"
#include "screens/settings/settings_general.h"
#include "services/ui/app_locale.h"
#include "services/ui/ui_host.h"
#include "services/user/profile_service.h"
#include "ui_scene.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

namespace {

void sendKey(QQuickWindow* window, int key, bool autoRepeat = false)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &up);
}

QStringList texts(QQuickItem* in)
{
    QStringList out;
    if (!in)
        return out;
    const QVariant text = in->property("text");
    if (text.isValid())
        out << text.toString();
    for (QQuickItem* child : in->childItems())
        out << texts(child);
    return out;
}

} // namespace

// The settings screen's start-up against real stores, and its view's rows and keys.
class TestSettingsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;
    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl& url) { opened << url; }

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing a test opens may reach a real browser or launcher.
        for (const char* scheme : {"http", "https", "file", "javascript", "quendal"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
    }
    void init()
    {
        home = std::make_unique<SettingsHome>();
        opened.clear();
    }
    void cleanup() { home.reset(); }

    // Until its loader has ended a row shows nothing; then each value, stored or default.
    void loadersAndDefaults()
    {
        SettingsScreenState s;
        QCOMPARE(s.playback()->bufferSizeText(), QString());
        QCOMPARE(s.content()->filterModeText(), QString());
        QCOMPARE(s.playback()->storageLimitText(), QString());
        s.initState();
        loaded(s);
        QCOMPARE(s.playback()->bufferSizeText(), QStringLiteral("32 MB"));
        QCOMPARE(s.playback()->skipText(), QStringLiteral("10s"));
        QVERIFY(s.playback()->autoplayNext() && s.playback()->resumeLastChannel() && s.general()->confirmExit());
        QCOMPARE(s.playback()->epgIntervalText(), QStringLiteral("12h"));
        QCOMPARE(s.playback()->pastDaysText(), QStringLiteral("3 days"));
        QCOMPARE(s.content()->metadataLanguageLabel(), QStringLiteral("System language"));
        QCOMPARE(s.content()->filterModeText(), QStringLiteral("Off"));
        QVERIFY(s.content()->showWarnings() && !s.content()->customMode());
        QCOMPARE(s.playback()->storageLimitText(), QStringLiteral("10 GB"));
        QCOMPARE(s.playback()->expiryText(), QStringLiteral("48 hours"));
        QVERIFY(!s.family()->hasPin() && !s.family()->parentalEnabled());
        QCOMPARE(s.family()->profiles().size(), 1); // the default profile, not stored
        QCOMPARE(s.family()->profileCountText(), QStringLiteral("1 of 5 profiles"));
        QVERIFY(s.playlists()->playlists().isEmpty());
        QCOMPARE(s.playlists()->playlistCountText(), QStringLiteral("0/10 playlists"));
        QVERIFY(s.playlists()->canAddPlaylist() && s.family()->canAddProfile());
        QVERIFY(!Preferences::contains(pref::kProfiles)); // loading wrote nothing
    }

    void storedValuesShowAsStored()
    {
        QVERIFY(Preferences::setInt(pref::kBufferSize, 48)); // from a backup
        QVERIFY(Preferences::setString(pref::kSkipDuration, QStringLiteral("30"))); // wrong type
        QVERIFY(Preferences::setInt(pref::kEpgPastDays, 1));
        QVERIFY(Preferences::setBool(pref::kAutoplayNext, false));
        QVERIFY(Preferences::setString(pref::kMetadataLanguage, QStringLiteral("nl-NL")));
        QVERIFY(Preferences::setInt(pref::kDownloadStorageLimit, 20)); // whole, as a backup keeps it
        QVERIFY(Preferences::setInt(pref::kContentWarningMode, 3));
        QVERIFY(Preferences::setStringList(pref::kContentWarningCustom, {"Gore", "Sex"}));
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        QCoro::waitFor(ParentalService::lockCategory(QStringLiteral("12")));
        SettingsScreenState s;
        s.initState();
        loaded(s);
        QCOMPARE(s.playback()->bufferSizeText(), QStringLiteral("48 MB"));
        QCOMPARE(s.playback()->skipText(), QStringLiteral("10s"));
        QCOMPARE(s.playback()->pastDaysText(), QStringLiteral("1 day"));
        QVERIFY(!s.playback()->autoplayNext());
        QCOMPARE(s.content()->metadataLanguageLabel(), QStringLiteral("nl-NL"));
        QCOMPARE(s.playback()->storageLimitText(), QStringLiteral("20 GB"));
        QVERIFY(s.content()->customMode());
        QCOMPARE(s.content()->customCountText(), QStringLiteral("2 selected"));
        QVERIFY(s.family()->hasPin() && s.family()->parentalEnabled());
        QCOMPARE(s.family()->lockedText(), QStringLiteral("1 locked"));
    }

    // The playlists come from the keyring, which answers later: a screen closed first gets nothing.
    void screenClosedBeforeLoadsEnd()
    {
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        QVERIFY(runOutcome(PlaylistManager::add(stored(1))).value);
        const QStringList keys = Preferences::keys();
        auto s = std::make_unique<SettingsScreenState>();
        s->initState();
        QVERIFY(!s->playlists()->playlistsLoaded());
        s.reset();
        QTest::qWait(300);
        QCOMPARE(Preferences::keys(), keys);
    }

    // Only http and https pages reach the browser. A build without the maker's site (the default)
    // has legal rows that say so rather than do nothing.
    void links()
    {
        const bool site = !SiteLinks::website().isEmpty(); // configured with an address of its own
        UiHost::resetForTests();
        SettingsScreenState s;
        s.general()->openPrivacyPolicy();
        const QString first = UiHost::instance()->snackText();
        UiHost::resetForTests();
        s.general()->openTermsOfService();
        const QString second = UiHost::instance()->snackText();
        if (site) {
            QCOMPARE(opened, (QList<QUrl>{SiteLinks::privacyPolicy(), SiteLinks::termsOfService()}));
            QCOMPARE(SiteLinks::privacyPolicy().path(), QStringLiteral("/privacy"));
            QCOMPARE(SiteLinks::termsOfService().path(), QStringLiteral("/terms"));
            QCOMPARE(first + second, QString());
        } else {
            QVERIFY(opened.isEmpty());
            QVERIFY(SiteLinks::privacyPolicy().isEmpty() && SiteLinks::termsOfService().isEmpty());
            QCOMPARE(first, app_strings::tr(QStringLiteral("settings.pageMissing")));
            QCOMPARE(second, first);
        }
        opened.clear();
        UiHost::resetForTests();
        settings_general::openPage(QUrl());
        QCOMPARE(UiHost::instance()->snackText(), app_strings::tr(QStringLiteral("settings.pageMissing")));
        UiHost::resetForTests();
        s.playback()->openMetadataSite();
        QCOMPARE(opened, QList<QUrl>{SiteLinks::metadataProvider()});
        settings_general::openPage(QUrl(QStringLiteral("https://legal.example/privacy")));
        QCOMPARE(opened.constLast(), QUrl(QStringLiteral("https://legal.example/privacy")));
        QCOMPARE(UiHost::instance()->snackText(), QString());
        opened.clear();
        for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "quendal://pair?x=1", "http:///nohost",
                                    "https://exa mple.com/"})
            QVERIFY2(!UrlOpener::openExternal(QString::fromLatin1(refused)), refused);
        QVERIFY(opened.isEmpty());
    }

    // A desktop with no browser at all: the row says the page could not open, and names it.
    void pageWithoutABrowser()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        const QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(empty.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        UiHost::resetForTests();
        settings_general::openPage(QUrl(QStringLiteral("https://legal.example/terms")));
        qputenv("PATH", path);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QCOMPARE(UiHost::instance()->snackText(),
                 app_strings::tr(QStringLiteral("settings.openFailed"),
                                 {{QStringLiteral("url"), QStringLiteral("https://legal.example/terms")}}));
        QVERIFY(UiHost::instance()->snackText().contains(QLatin1String("https://legal.example/terms")));
        QVERIFY(opened.isEmpty());
    }

    // The screen's inputs reach the Account card: the playlist of the service it was opened
    // with, and what the provider said of the account; never the password.
    void accountFromTheScreensInputs()
    {
        XtreamService service(XtreamConfig{QStringLiteral("Living Room"), QStringLiteral("http://tv.example:8080"),
                                           QStringLiteral("alice"), QStringLiteral("s3cretPass")});
        UserInfo info;
        info.status = QStringLiteral("Active");
        info.maxConnections = 3;
        UiScene scene;
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nSettingsScreen { }");
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        QVERIFY(state);
        QVERIFY(texts(scene.find(QStringLiteral("account_Status"))).contains(QStringLiteral("Unknown")));
        screen->setProperty("service", QVariant::fromValue(&service));
        screen->setProperty("userInfo", QVariant::fromValue(info));
        QCOMPARE(state->general()->service(), &service);
        QCOMPARE(state->general()->config().name, QStringLiteral("Living Room"));
        auto value = [&](const QString& label) { return texts(scene.find(QStringLiteral("account_") + label)); };
        QTRY_VERIFY(value(QStringLiteral("Playlist")).contains(QStringLiteral("Living Room")));
        QVERIFY(value(QStringLiteral("Username")).contains(QStringLiteral("alice")));
        QVERIFY(value(QStringLiteral("Status")).contains(QStringLiteral("Active")));
        QVERIFY(value(QStringLiteral("Max Connections")).contains(QStringLiteral("3")));
        QVERIFY(!texts(screen).contains(QStringLiteral("s3cretPass")));

        // Opened with none: the rows say so rather than keep the last account's.
        screen->setProperty("userInfo", QVariant());
        QTRY_VERIFY(value(QStringLiteral("Status")).contains(QStringLiteral("Unknown")));
        delete screen;
    }

    // The cards start on the side the header starts from: the left, or the right in Arabic,
    // also in a window wider than the cards.
    void cardsMirrorWithTheHeader_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void cardsMirrorWithTheHeader()
    {
        QFETCH(QString, language);
        QCoro::waitFor(AppLocale::set(language));
        UiScene scene;
        scene.window()->resize(1600, 700);
        QQuickItem* screen =
            scene.make("import QtQuick\nimport Quendal\nTVNavigationRoot { SettingsScreen { anchors.fill: parent } }");
        QVERIFY(screen);
        auto* state = screen->childItems().value(0)->property("settings").value<SettingsScreenState*>();
        QVERIFY(state);
        loaded(*state);
        const auto rect = [&](const char* name) {
            QQuickItem* i = scene.find(QLatin1String(name));
            return i ? i->mapRectToScene(i->boundingRect()) : QRectF();
        };
        QTRY_VERIFY(rect("settingsColumn").width() > 0);
        const QRectF cards = rect("settingsColumn"), back = rect("settingsBack");
        QVERIFY(cards.width() < 1000); // narrower than the window: a side to choose
        const bool rtl = language == QLatin1String("ar");
        QCOMPARE(back.center().x() > 800, rtl);
        // The cards' start edge lines up with the back button's, on the same side.
        if (rtl)
            QVERIFY(qAbs(cards.right() - back.right()) <= 12);
        else
            QVERIFY(qAbs(cards.left() - back.left()) <= 12);
        delete screen;
        QCoro::waitFor(AppLocale::set(QStringLiteral("en")));
    }

    void rowsPresent_data()
    {
        QTest::addColumn<int>("playlists");
        QTest::addColumn<int>("profiles");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("width");
        QTest::newRow("9 playlists, 4 profiles, no pin, 800 wide") << 9 << 4 << false << 800;
        QTest::newRow("10 playlists, 5 profiles, a pin, 801 wide") << 10 << 5 << true << 801;
    }

    void rowsPresent()
    {
        QFETCH(int, playlists);
        QFETCH(int, profiles);
        QFETCH(bool, pin);
        QFETCH(int, width);
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < playlists; ++i)
            QVERIFY(runOutcome(PlaylistManager::add(stored(i))).value);
        for (int i = 1; i < profiles; ++i)
            QVERIFY(runOutcome(
                        ProfileService::addProfile(Profile{ProfileService::generateId(), QStringLiteral("P%1").arg(i),
                                                           QStringLiteral("\U0001F431"), i == 1}))
                        .value);
        if (pin)
            QCoro::waitFor(ParentalService::setPin(QStringLiteral("0000")));
        UiScene scene;
        scene.window()->resize(width, 700);
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nSettingsScreen { }");
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        QVERIFY(state);
        loaded(*state);
        auto shown = [&](const char* name) {
            QQuickItem* item = scene.find(QLatin1String(name));
            return item && item->isVisible();
        };
        QTRY_VERIFY(shown("playlist0"));
        QVERIFY(shown(qPrintable(QStringLiteral("playlist%1").arg(playlists - 1))));
        QCOMPARE(shown("addPlaylistRow"), playlists < 10);
        QCOMPARE(shown("addProfileRow"), profiles < 5);
        if (playlists < 10)
            QVERIFY(texts(scene.find(QStringLiteral("addPlaylistRow"))).contains(QStringLiteral("9/10 playlists")));
        if (profiles < 5)
            QVERIFY(texts(scene.find(QStringLiteral("addProfileRow"))).contains(QStringLiteral("4 of 5 profiles")));
        QVERIFY(shown("pinRow"));
        for (const char* dependent : {"parentalLockRow", "lockedCategoriesRow", "removePinRow"})
            QCOMPARE(shown(dependent), pin);
        QCOMPARE(shown("controlScreenRow"), width <= 800);
        QVERIFY(shown("pairPhoneRow"));
        QVERIFY(!shown("customCategoriesRow"));
        // No playlist's password is on the screen.
        const QStringList all = texts(screen);
        for (int i = 0; i < playlists; ++i)
            QVERIFY(!all.contains(QStringLiteral("pw%1").arg(i)));
        delete screen;
    }

    // Turning the lock off and opening the locked-category editor ask with the settings' own
    // prompt, not the access dialog of a locked category.
    void pinPrompt_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::newRow("lock off") << false;
        QTest::newRow("locked categories") << true;
    }

    void pinPrompt()
    {
        QFETCH(bool, editor);
        QCoro::waitFor(ParentalService::setPin(QStringLiteral("1234")));
        UiScene scene;
        QQuickItem* screen = scene.make("import QtQuick\nimport Quendal\nSettingsScreen { }");
        QVERIFY(screen);
        auto* state = screen->property("settings").value<SettingsScreenState*>();
        loaded(*state);
        auto open = [&] { editor ? state->family()->showLockedCategoriesDialog() : state->family()->toggleParental(); };
        auto button = [&](const char* label) {
            return scene.find(QStringLiteral("dialogButton_") + QLatin1String(label));
        };
        // Cancel changes nothing, and says nothing. (A wrong PIN: see the actions' tests.)
        open();
        QTRY_VERIFY(scene.find(QStringLiteral("pinPrompt")));
        QVERIFY(!scene.find(QStringLiteral("pinTitle")));
        QCOMPARE(scene.find(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Enter PIN"));
        QCOMPARE(scene.find(QStringLiteral("promptPinField"))->property("hintText").toString(), QStringLiteral("PIN"));
        QVERIFY(button("Cancel") && button("Verify"));
        QMetaObject::invokeMethod(button("Cancel"), "activate");
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        QTRY_VERIFY(!scene.find(QStringLiteral("pinPrompt"))); // gone once its closing has ended
        QVERIFY(!scene.find(QStringLiteral("lockedDialog")));
        QVERIFY(state->family()->parentalEnabled());
        QCOMPARE(UiHost::instance()->snackText(), QString());

        open();
        QTRY_VERIFY(scene.find(QStringLiteral("promptPinField")));
        scene.find(QStringLiteral("promptPinField"))->setProperty("text", QStringLiteral("1234"));
        QMetaObject::invokeMethod(button("Verify"), "activate");
        // The PIN's check is slow by design, and slower under the sanitizers.
        if (editor)
            QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("lockedDialog")), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!state->family()->parentalEnabled(), 30000);
        delete screen;
    }

    // Wrapped rows act on a key-down of Select or Enter and keep it; a repeat acts no more; other
    // keys go on. "Preferred Format" keeps Select and Enter and does nothing.
    void keys()
    {
        UiScene scene;
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QQuickItem* root = scene.make("import QtQuick\nimport Quendal\n"
                                      "FocusScope { property int passedOn: 0\n"
                                      "  Keys.onPressed: (e) => { passedOn++; e.accepted = true }\n"
                                      "  SettingsScreen { anchors.fill: parent; focus: true } }");
        QVERIFY(root);
        auto* state = scene.find(QStringLiteral("settingsScreen"))->property("settings").value<SettingsScreenState*>();
        loaded(*state);
        // Nothing has focus at first; Down gives it to the first row.
        root->forceActiveFocus();
        QTRY_VERIFY(scene.find(QStringLiteral("settingsScreen"))->hasActiveFocus());
        QVERIFY(!scene.find(QStringLiteral("languageRow"))->hasActiveFocus());
        sendKey(scene.window(), Qt::Key_Down);
        QTRY_VERIFY(scene.find(QStringLiteral("languageRow"))->hasActiveFocus());

        QQuickItem* skip = scene.find(QStringLiteral("skipRow"));
        skip->forceActiveFocus();
        sendKey(scene.window(), Qt::Key_Return, true);
        QTest::qWait(50);
        QVERIFY(UiHost::openDialogs().isEmpty());
        sendKey(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(UiHost::openDialogs().size(), 1);
        QTRY_VERIFY(scene.find(QStringLiteral("settingsChoiceDialog")));
        sendKey(scene.window(), Qt::Key_Down);
        sendKey(scene.window(), Qt::Key_Down);
        sendKey(scene.window(), Qt::Key_Enter);
        QTRY_VERIFY(UiHost::openDialogs().isEmpty());
        QTRY_COMPARE(state->playback()->skipText(), QStringLiteral("30s"));
        QCOMPARE(root->property("passedOn").toInt(), 0);

        scene.find(QStringLiteral("formatRow"))->forceActiveFocus();
        for (int key : {int(Qt::Key_Select), int(Qt::Key_Enter), int(Qt::Key_Return)})
            sendKey(scene.window(), key);
        QTest::qWait(50);
        QVERIFY(UiHost::openDialogs().isEmpty());
        QCOMPARE(root->property("passedOn").toInt(), 0);
        sendKey(scene.window(), Qt::Key_Space); // a wrapped row leaves Space to others
        QCOMPARE(root->property("passedOn").toInt(), 1);

        // A switch row's switch shows the stored value, flipped by the row.
        QQuickItem* autoplay = scene.find(QStringLiteral("autoplayRow"));
        autoplay->forceActiveFocus();
        sendKey(scene.window(), Qt::Key_Select);
        QCOMPARE(Preferences::getBool(pref::kAutoplayNext), std::optional<bool>(false));
        QQuickItem* knob = findItem(autoplay, QStringLiteral("tileSwitch"));
        QVERIFY(knob);
        QCOMPARE(knob->property("color").value<QColor>(), QColor(QStringLiteral("#33FFFFFF")));
        QVERIFY(!state->playback()->autoplayNext());

        // A plain row takes Space too: the metadata provider's page opens.
        scene.find(QStringLiteral("metadataCreditRow"))->forceActiveFocus();
        sendKey(scene.window(), Qt::Key_Space);
        QCOMPARE(opened, QList<QUrl>{SiteLinks::metadataProvider()});
        delete root;
    }

    // A row deleted from its own menu takes the focus with it: the screen keeps the keys.
    void focusOutlivesADeletedRow_data()
    {
        QTest::addColumn<bool>("pointer");
        QTest::newRow("keys") << false;
        QTest::newRow("pointer") << true;
    }

    // The root's handlers reach a screen opened with it, and run on that root.
    void handlersFromTheRoot()
    {
        IPTVAppState app(StartupSteps{}, nullptr);
        UiScene scene;
        auto pushed = scene.navigator().push(QUrl(QStringLiteral("qrc:/Quendal/screens/settings/SettingsScreen.qml")),
                                             {{QStringLiteral("appState"), QVariant::fromValue(&app)}});
        QTRY_VERIFY(scene.find(QStringLiteral("settingsScreen")));
        auto* state = scene.find(QStringLiteral("settingsScreen"))->property("settings").value<SettingsScreenState*>();
        QVERIFY(state && state->handlers.logout && state->handlers.playlistChanged);
        QVERIFY(runOutcome(state->handlers.playlistChanged(stored(1))).value);
        QCOMPARE(app.playlistName(), stored(1).name);

        SettingsScreenState alone; // opened without a root: nothing to hand
        QVERIFY(!alone.handlers.logout && !alone.handlers.playlistChanged);
    }

    void focusOutlivesADeletedRow()
    {
        QFETCH(bool, pointer);
        QVERIFY2(haveKeyring(), "needs the Secret Service the test command provides");
        for (int i = 0; i < 2; ++i)
            QVERIFY(runOutcome(PlaylistManager::add(stored(i))).value);
        UiScene scene;
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        auto pushed = scene.navigator().push(QUrl(QStringLiteral("qrc:/Quendal/screens/settings/SettingsScreen.qml")));
        QTRY_VERIFY(scene.find(QStringLiteral("settingsScreen")));
        QQuickItem* screen = scene.find(QStringLiteral("settingsScreen"));
        loaded(*screen->property("settings").value<SettingsScreenState*>());
        QTRY_VERIFY(scene.find(QStringLiteral("playlist1")));
        QQuickItem* menu = findItem(scene.find(QStringLiteral("playlist1")), QStringLiteral("playlistMenu"));
        QVERIFY(menu);
        auto click = [&](QQuickItem* item) {
            QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        menu->forceActiveFocus(); // scrolls its row into view
        if (pointer) {
            // Taps reach the screen once it has slid in.
            QQuickItem* stack = screen;
            while (stack && !stack->property("busy").isValid())
                stack = stack->parentItem();
            QVERIFY(stack);
            QTRY_VERIFY(!stack->property("busy").toBool());
            QTRY_VERIFY(menu->mapToScene(QPointF()).y() + menu->height() < scene.window()->height());
            click(menu);
            QTRY_VERIFY(scene.find(QStringLiteral("choice2")));
            click(scene.find(QStringLiteral("choice2"))); // Delete
            QTRY_VERIFY(scene.find(QStringLiteral("dialogButton1")));
            click(scene.find(QStringLiteral("dialogButton1")));
        } else {
            sendKey(scene.window(), Qt::Key_Return);
            QTRY_VERIFY(scene.find(QStringLiteral("settingsChoiceDialog")));
            for (int key : {int(Qt::Key_Down), int(Qt::Key_Down), int(Qt::Key_Return)}) // Delete
                sendKey(scene.window(), key);
            QTRY_VERIFY(scene.find(QStringLiteral("dialogButton1")));
            sendKey(scene.window(), Qt::Key_Right); // Delete
            sendKey(scene.window(), Qt::Key_Return);
        }
        // The delete rebuilds the catalogue and the dialogs close animated: slow on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!scene.find(QStringLiteral("playlist1")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(UiHost::openDialogs().isEmpty(), 20000);
        auto inScreen = [&] {
            for (QQuickItem* p = scene.window()->activeFocusItem(); p; p = p->parentItem())
                if (p == screen)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inScreen(), 20000);
        sendKey(scene.window(), Qt::Key_Escape);
        QTRY_COMPARE(scene.navigator().depth(), 0);
        QTRY_VERIFY(pushed.isReady());
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_screen.moc"
