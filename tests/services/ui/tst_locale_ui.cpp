#include "base/pref_keys.h"
#include "base/preferences.h"
#include "qml_harness.h"
#include "services/ui/app_locale.h"
#include "test_home.h"

#include <QtTest>

class TestLocaleUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        QCoro::waitFor(AppLocale::loadWith(QLocale(QLocale::English)));
    }
    void cleanup() { home_.reset(); }

    // Texts follow a language change at once, and Arabic lays the UI out right to left, its back
    // arrows pointing right and its "more" chevrons left.
    void uiFollowsTheLanguage()
    {
        QmlHarness h;
        QVERIFY(h.load(R"(
import QtQuick
import Quendal
TVNavigationRoot {
    Text { objectName: "title"; text: AppStrings.tr("nav.home") }
    Text { objectName: "count"; text: AppStrings.tr("settings.playlistCount", { n: 4 }) }
    Text { objectName: "arrows"; text: AppLocale.backArrow + AppLocale.forwardChevron }
    Item { objectName: "start"; anchors.left: parent.left; width: 100; height: 10 }
}
)"));
        auto text = [&](const char* name) { return h.item(name)->property("text").toString(); };
        auto* start = h.item("start");
        QCOMPARE(text("title"), QStringLiteral("Home"));
        QCOMPARE(text("count"), QStringLiteral("4/10 playlists"));
        QCOMPARE(start->x(), 0.0);
        QCOMPARE(text("arrows"), QStringLiteral("←›"));

        QCoro::waitFor(AppLocale::set(QStringLiteral("ar")));
        QCOMPARE(text("title"), QStringLiteral("الرئيسية"));
        QCOMPARE(text("count"), QStringLiteral("4/10 قوائم"));
        QCOMPARE(start->x(), h.root()->width() - 100); // anchored to the start side, now the right
        QCOMPARE(text("arrows"), QStringLiteral("→‹"));

        // The same change made from QML, as the language pills and the settings dialog do.
        QMetaObject::invokeMethod(AppLocale::notifier(), "set", Q_ARG(QString, QStringLiteral("fr")));
        QTRY_COMPARE(text("title"), QStringLiteral("Accueil"));
        QCOMPARE(start->x(), 0.0);
        QCOMPARE(text("arrows"), QStringLiteral("←›"));
        QCOMPARE(Preferences::getString(pref::kAppLocale), QStringLiteral("fr"));
    }

private:
    std::unique_ptr<TestHome> home_;
};

QTEST_MAIN(TestLocaleUi)
#include "tst_locale_ui.moc"
