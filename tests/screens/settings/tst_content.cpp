/*
 * Runs the actions of the settings content section and compares the outcome in several places: the
 * section's own getters, the stored preferences, and the code elsewhere that uses the value.
 * ScriptedDialogs has to be filled before the actions run, because each dialog that opens takes
 * the next answer in the list, and its opened list keeps what each dialog was given. An invalid
 * QVariant as the answer means the dialog was dismissed. An empty string from actionError is the
 * expected result throughout, for cancelled dialogs too.
 */
#include "settings_fixture.h"

#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/enrichment/imdb_service.h"

#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Refers to the plugin by name so that a static build links it in; without this the linker could
// drop it, and the QML types it registers would be missing at run time.
Q_IMPORT_QML_PLUGIN(QuendalPlugin)

// The content section: the app and synopsis languages, the language filter and the content
// warnings, against the real preferences.
class TestSettingsContent : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsHome> home;

private Q_SLOTS:
    // Qt Test calls init before each test function and cleanup after it, so no two tests share a
    // SettingsHome.
    void init() { home = std::make_unique<SettingsHome>(); }
    void cleanup() { home.reset(); }

    void languages()
    {
        SettingsScreenState s;
        SettingsContent& content = *s.content();
        s.initState();
        loaded(s);
        // Answers are row numbers. Row 2 of the app languages is Arabic, the second showing is
        // dismissed, and the two 3s go to the synopsis language dialog, where Arabic is one row
        // further down.
        ScriptedDialogs dialogs({2, QVariant(), 3, 3});
        QCOMPARE(actionError(content, &SettingsContent::showAppLanguageDialog), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("options")).toStringList(),
                 (QStringList{"English", "Français", "العربية"}));
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));
        QCOMPARE(Preferences::getString(pref::kAppLocale), std::optional<QString>("ar"));
        QCOMPARE(actionError(content, &SettingsContent::showAppLanguageDialog), QString()); // dismissed
        QCOMPARE(AppLocale::code(), QStringLiteral("ar"));

        // The synopsis language: stored, and the enrichment client reads it afresh.
        QCOMPARE(ImdbService::metadataLanguage().isEmpty(), false);
        QCOMPARE(actionError(content, &SettingsContent::showMetadataLanguageDialog), QString());
        // Nothing was chosen before, so row 0 is marked, although the service already had a
        // language to work with.
        QCOMPARE(dialogs.opened[2].value(QStringLiteral("current")).toInt(), 0);
        QCOMPARE(Preferences::getString(pref::kMetadataLanguage), std::optional<QString>("ar"));
        QCOMPARE(content.metadataLanguageLabel(), QStringLiteral("العربية"));
        QCOMPARE(ImdbService::metadataLanguage(), QStringLiteral("ar"));
        // The key goes behind the section's back. The next dialog still marks row 3, and choosing
        // that same row writes "ar" again, so a choice equal to the current one is not skipped.
        QVERIFY(Preferences::remove(pref::kMetadataLanguage));
        QCOMPARE(actionError(content, &SettingsContent::showMetadataLanguageDialog),
                 QString()); // the current one again
        QCOMPARE(dialogs.opened[3].value(QStringLiteral("current")).toInt(), 3);
        QCOMPARE(Preferences::getString(pref::kMetadataLanguage), std::optional<QString>("ar"));
    }

    void contentWarnings()
    {
        SettingsScreenState s;
        SettingsContent& content = *s.content();
        s.initState();
        loaded(s);
        QCOMPARE(actionError(content, &SettingsContent::toggleShowWarnings), QString());
        QVERIFY(!content.showWarnings());
        // The stored value may arrive after the action has returned, so it is polled, while the
        // section's own getter is checked at once.
        QTRY_COMPARE(Preferences::getBool(pref::kContentWarningShow), std::optional<bool>(false));

        // In order: mode 3 (custom), a dismissed category dialog, a list with one category, then
        // mode 1.
        ScriptedDialogs dialogs({3, QVariant(), QStringList{"Gore"}, 1});
        QCOMPARE(actionError(content, &SettingsContent::showFilterModeDialog), QString());
        QCOMPARE(dialogs.opened[0].value(QStringLiteral("descriptions")).toStringList().size(), 4);
        QVERIFY(content.customMode());
        QCOMPARE(content.customCountText(), QStringLiteral("0 selected"));
        QTRY_COMPARE(Preferences::getInt(pref::kContentWarningMode), std::optional<qint64>(3));
        QCOMPARE(actionError(content, &SettingsContent::showCustomCategoriesDialog), QString()); // cancelled
        QCOMPARE(dialogs.opened[1].value(QStringLiteral("keys")).toStringList().size(), 13);
        QCOMPARE(content.customCountText(), QStringLiteral("0 selected"));
        QCOMPARE(actionError(content, &SettingsContent::showCustomCategoriesDialog), QString());
        QCOMPARE(content.customCountText(), QStringLiteral("1 selected"));
        QTRY_COMPARE(Preferences::getStringList(pref::kContentWarningCustom),
                     std::optional<QStringList>(QStringList{"Gore"}));
        QCOMPARE(actionError(content, &SettingsContent::showFilterModeDialog),
                 QString()); // Family Mode keeps the custom set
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
        QVERIFY(!SettingsContent::englishOnly());
        QSignalSpy changed(&content, &SettingsContent::languageFilterChanged);
        QCOMPARE(actionError(content, &SettingsContent::toggleEnglishOnly), QString());
        // One toggle gives exactly one signal.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(Preferences::getString(pref::kLangFilter), std::optional<QString>("en"));
        QVERIFY(SettingsContent::englishOnly());
        QCOMPARE(snack(), QStringLiteral("Filter saved \u2014 switch tabs or categories to apply."));
        QCOMPARE(actionError(content, &SettingsContent::toggleEnglishOnly), QString());
        // Off is stored as an empty string and the key stays: an optional holding an empty string
        // is not equal to an optional without a value.
        QCOMPARE(Preferences::getString(pref::kLangFilter), std::optional<QString>(QString()));
        QCOMPARE(ContentLangFilter::mode(), QString());
    }
};

// Supplies main. The .moc include after it is needed because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_MAIN(TestSettingsContent)
#include "tst_content.moc"
