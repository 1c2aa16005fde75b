#include "settings_fixture.h"

#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/enrichment/imdb_service.h"

#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(QuendalPlugin)

// The content section: the app and synopsis languages, the language filter and the content
// warnings, against the real preferences.
class TestSettingsContent : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    void languages()
    {
        SettingsScreenState s;
        SettingsContent& content = *s.content();
        s.initState();
        loaded(s);
        ScriptedDialogs dialogs({2, QVariant(), 3, 3});
        QVERIFY(runOutcome(content._showAppLanguageDialog()).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(),
                 (QStringList{"English", "Français", "العربية"}));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));
        QCOMPARE(Preferences::getString(pref::kAppLocale), std::optional<QString>("ar"));
        QVERIFY(runOutcome(content._showAppLanguageDialog()).value); // dismissed
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));

        // The synopsis language: stored, and the enrichment client reads it afresh.
        QCOMPARE(ImdbService::metadataLanguage().isEmpty(), false);
        QVERIFY(runOutcome(content._showMetadataLanguageDialog()).value);
        QCOMPARE(dialogs.opened[2].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(Preferences::getString(pref::kMetadataLanguage), std::optional<QString>("ar"));
        QCOMPARE(content.metadataLanguageLabel(), QStringLiteral("العربية"));
        QCOMPARE(ImdbService::metadataLanguage(), QStringLiteral("ar"));
        QVERIFY(Preferences::remove(pref::kMetadataLanguage));
        QVERIFY(runOutcome(content._showMetadataLanguageDialog()).value); // the current one again
        QCOMPARE(dialogs.opened[3].value(QStringLiteral("current")).toInt(), 3);
        QCOMPARE(Preferences::getString(pref::kMetadataLanguage), std::optional<QString>("ar"));
    }

    void contentWarnings()
    {
        SettingsScreenState s;
        SettingsContent& content = *s.content();
        s.initState();
        loaded(s);
        QVERIFY(runOutcome(content._toggleShowWarnings()).value);
        QVERIFY(!content.showWarnings());
        QTRY_COMPARE(Preferences::getBool(pref::kContentWarningShow), std::optional<bool>(false));

        ScriptedDialogs dialogs({3, QVariant(), QStringList{"Gore"}, 1});
        QVERIFY(runOutcome(content._showFilterModeDialog()).value);
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("descriptions")).toStringList().size(), 4);
        QVERIFY(content.customMode());
        QCOMPARE(content.customCountText(), QStringLiteral("0 selected"));
        QTRY_COMPARE(Preferences::getInt(pref::kContentWarningMode), std::optional<qint64>(3));
        QVERIFY(runOutcome(content._showCustomCategoriesDialog()).value); // cancelled
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("keys")).toStringList().size(), 13);
        QCOMPARE(content.customCountText(), QStringLiteral("0 selected"));
        QVERIFY(runOutcome(content._showCustomCategoriesDialog()).value);
        QCOMPARE(content.customCountText(), QStringLiteral("1 selected"));
        QTRY_COMPARE(Preferences::getStringList(pref::kContentWarningCustom),
                     std::optional<QStringList>(QStringList{"Gore"}));
        QVERIFY(runOutcome(content._showFilterModeDialog()).value); // Family Mode keeps the custom set
        QVERIFY(!content.customMode());
        QTRY_COMPARE(Preferences::getInt(pref::kContentWarningMode), std::optional<qint64>(1));
        QCOMPARE(Preferences::getStringList(pref::kContentWarningCustom),
                 std::optional<QStringList>(QStringList{"Gore"}));
    }

    void englishOnly()
    {
        SettingsScreenState s;
        SettingsContent& content = *s.content();
        s.initState();
        loaded(s);
        QVERIFY(runOutcome(content._setEnglishOnly(true)).value);
        QCOMPARE(Preferences::getString(pref::kLangFilter), std::optional<QString>("en"));
        QVERIFY(SettingsContent::englishOnly());
        QCOMPARE(snack(), QStringLiteral("Filter saved \u2014 switch tabs or categories to apply."));
        QVERIFY(runOutcome(content._setEnglishOnly(false)).value);
        QCOMPARE(Preferences::getString(pref::kLangFilter), std::optional<QString>(QString()));
        QCOMPARE(ContentLangFilter::mode(), QString());
    }
};

QTEST_MAIN(TestSettingsContent)
#include "tst_content.moc"
