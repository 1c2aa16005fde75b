/*
 * Checks the text table of the app's languages and the choice of the current language. The table
 * test compares keys and placeholders across languages, the lookup rows go through trIn with a
 * given language, and the other tests change or load the current language and read it back through
 * its code, the change signal and the stored preference. Before each test function or row a new
 * TestHome is made and the language is loaded with an English locale.
 */
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "services/ui/app_locale.h"
#include "test_home.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Gathers the names into a set, so a translation may reorder or repeat placeholders but not lose
// or add a name. Names are ASCII letters only: {n1} would not be seen.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// Blocks on the coroutine while an event loop runs, so a test can check its effects on the next
// line.
void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

} // namespace

class TestAppStrings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        home_ = std::make_unique<TestHome>();
        // The home must be in place first, since loading looks at the stored choice.
        run(AppLocale::loadWith(QLocale(QLocale::English)));
    }
    void cleanup() { home_.reset(); }

    void tableIsCompleteInEveryLanguage()
    {
        const QStringList en = app_strings::keys(QStringLiteral("en"));
        // The exact count must be raised or lowered with the table, so a key lost from all
        // languages at once is noticed. The next line catches a key listed twice.
        QCOMPARE(en.size(), 105);
        QCOMPARE(QSet<QString>(en.begin(), en.end()).size(), en.size());
        static const QRegularExpression keyShape(QStringLiteral("^[a-z]+\\.[a-z][A-Za-z]*$"));
        for (const QString& lang : app_strings::languages()) {
            QCOMPARE(app_strings::keys(lang), en);
            for (const QString& key : en) {
                QVERIFY2(keyShape.match(key).hasMatch(), qPrintable(key));
                const auto text = app_strings::text(lang, key);
                QVERIFY2(text && !text->trimmed().isEmpty(), qPrintable(lang + QLatin1Char(':') + key));
                QCOMPARE(placeholders(*text), placeholders(*app_strings::text(QStringLiteral("en"), key)));
            }
        }
        // Comparing with English alone would also pass if placeholders() found nothing anywhere;
        // this pins real names in one translation.
        QCOMPARE(placeholders(*app_strings::text(QStringLiteral("ar"), QStringLiteral("player.connLimit"))),
                 (QSet<QString>{QStringLiteral("a"), QStringLiteral("m")}));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<app_strings::Params>("params");
        QTest::addColumn<QString>("expected");
        using P = app_strings::Params;
        QTest::newRow("english") << "en"
                                 << "nav.home" << P{} << "Home";
        QTest::newRow("french") << "fr"
                                << "nav.home" << P{} << "Accueil";
        QTest::newRow("arabic") << "ar"
                                << "nav.home" << P{} << QStringLiteral("الرئيسية");
        QTest::newRow("unknown key gives the key") << "fr"
                                                   << "nope.missing" << P{} << "nope.missing";
        QTest::newRow("unknown language falls back to English") << "de"
                                                                << "common.cancel" << P{} << "Cancel";
        QTest::newRow("one parameter") << "en"
                                       << "settings.playlistCount" << P{{"n", "3"}} << "3/10 playlists";
        QTest::newRow("line break kept") << "en"
                                         << "player.connLimit" << P{{"a", "2"}, {"m", "2"}}
                                         << "Connection limit reached (2/2).\n\nThis playlist allows only 2 stream(s) "
                                            "at a time — across every device. Stop playback on your other device (or "
                                            "wait a few seconds for the last stream to close) and try again.";
        // Parameters are put in one after another in the given order: n turns "{n}/10 playlists"
        // into "{m}/10 playlists", then m makes it "7/10 playlists". In the next row m comes
        // first, finds nothing, and the "{m}" brought by n stays.
        QTest::newRow("a value holding a later placeholder is replaced too")
            << "en"
            << "settings.playlistCount" << P{{"n", "{m}"}, {"m", "7"}} << "7/10 playlists";
        QTest::newRow("a value holding an earlier placeholder stays")
            << "en"
            << "settings.playlistCount" << P{{"m", "7"}, {"n", "{m}"}} << "{m}/10 playlists";
        QTest::newRow("unused parameter")
            << "fr"
            << "detail.director" << P{{"x", "1"}, {"name", "Agnès"}} << QStringLiteral("Réalisateur : Agnès");
    }
    void lookup()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(app_strings::Params, params);
        QFETCH(QString, expected);
        QCOMPARE(app_strings::trIn(lang, key, params), expected);
    }

    void trFollowsTheCurrentLanguage()
    {
        QSignalSpy changed(AppLocale::notifier(), &AppLocaleNotifier::changed);
        const int revision = AppLocale::notifier()->revision();
        run(AppLocale::set(QStringLiteral("ar")));
        QCOMPARE(app_strings::tr(QStringLiteral("common.ok")), QStringLiteral("حسنًا"));
        QVERIFY(AppLocale::isRightToLeft());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(AppLocale::notifier()->revision(), revision + 1);
        QCOMPARE(Preferences::getString(pref::kAppLocale), QStringLiteral("ar"));

        // A language the app does not have is ignored: code, signal count and stored preference
        // stay as the switch to Arabic left them.
        run(AppLocale::set(QStringLiteral("de")));
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(Preferences::getString(pref::kAppLocale), QStringLiteral("ar"));
    }

    void loadAtStart_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QLocale>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored French") << "fr" << QLocale(QLocale::German) << "fr";
        QTest::newRow("stored Arabic") << "ar" << QLocale(QLocale::French) << "ar";
        // A stored language the app lacks counts as none, and the platform locale then decides by
        // its language, whatever the territory.
        QTest::newRow("stored other: platform French") << "de" << QLocale(QLocale::French, QLocale::Canada) << "fr";
        // A platform language without texts ends at English.
        QTest::newRow("nothing stored: platform German") << "" << QLocale(QLocale::German) << "en";
        QTest::newRow("nothing stored: platform French") << "" << QLocale(QLocale::French) << "fr";
        QTest::newRow("nothing stored: platform Arabic") << "" << QLocale(QLocale::Arabic, QLocale::Egypt) << "ar";
        QTest::newRow("nothing stored: platform C") << "" << QLocale::c() << "en";
    }
    void loadAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QLocale, platform);
        QFETCH(QString, expected);
        run(AppLocale::set(QStringLiteral("ar"))); // a language left over from before must not stick
        if (stored.isEmpty())
            Preferences::remove(pref::kAppLocale);
        else
            Preferences::setString(pref::kAppLocale, stored);
        run(AppLocale::loadWith(platform));
        QCOMPARE(AppLocale::code(), expected);
        // Loading never writes the choice.
        QCOMPARE(Preferences::getString(pref::kAppLocale).value_or(QString()), stored);
    }

private:
    std::unique_ptr<TestHome> home_;
};

QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
