/*
 * Runs the language and content-warning parts of the settings and keeps a copy of their values for
 * QML to read. The loaders fill that copy and set a loaded flag; until then the labels stay empty
 * and the edits that depend on the copy do nothing. An invokable wraps a private coroutine in
 * runAction(), which typically shows a dialog, checks the answer, stores the choice and raises the
 * matching change signal. The screen can close while a dialog is open, so coroutines hold a
 * QPointer and test it before touching members again.
 */
#include "settings_content.h"

#include "base/detached.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/content_lang_filter.h"
#include "services/ui/app_locale.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"
#include "settings_dialogs.h"
#include "settings_rows.h"

#include <QPointer>

using namespace settings_dialogs;

namespace {

const QStringList& appLanguageCodes()
{
    // Allocated once and never deleted, so no destructor runs at exit. The order matters: the
    // dialog answers with a position in this list, so 1 means "fr".
    static const auto* codes = new QStringList{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("ar")};
    return *codes;
}

const QList<ContentFilterMode>& filterModes()
{
    // Titles, descriptions and the dialog's answer all follow this order; position 2 is kidSafe.
    static const auto* modes = new QList<ContentFilterMode>{ContentFilterMode::off, ContentFilterMode::family,
                                                            ContentFilterMode::kidSafe, ContentFilterMode::custom};
    return *modes;
}
} // namespace

SettingsContent::SettingsContent(QObject* parent) : QObject(parent) {}

QString SettingsContent::metadataLanguageLabel() const
{
    // Empty until loaded, so the initial "auto" is not shown as if it were the stored choice.
    return settingsLoaded_ ? settings_rows::metadataLanguageLabel(metadataLanguage_) : QString();
}

QString SettingsContent::filterModeText() const
{
    return warningsLoaded_ ? settings_rows::filterModeTitle(cwSettings_.mode) : QString();
}

QString SettingsContent::customCountText() const
{
    return QStringLiteral("%1 selected").arg(cwSettings_.customCategories.size());
}

// Asks the filter itself and keeps no copy, so this value needs no loader or loaded flag.
bool SettingsContent::englishOnly() { return ContentLangFilter::mode() == QLatin1String("en"); }

// ---- loaders ----

void SettingsContent::startLoaders()
{
    // Each loader has its own flag and signal, so one card can fill in without waiting for the
    // other.
    async::detached(_loadEnhancedSettings());
    async::detached(_loadContentWarningSettings());
}

QCoro::Task<void> SettingsContent::reloadRestored() { return _loadEnhancedSettings(); }

QCoro::Task<void> SettingsContent::_loadEnhancedSettings()
{
    // With no stored language the current value stays, which is "auto" on the first load. Nothing
    // here suspends, so the task has already done its work when the call returns.
    metadataLanguage_ = Preferences::getString(pref::kMetadataLanguage).value_or(metadataLanguage_);
    settingsLoaded_ = true;
    Q_EMIT settingsChanged();
    co_return;
}

QCoro::Task<void> SettingsContent::_loadContentWarningSettings()
{
    QPointer<SettingsContent> self(this);
    const ContentWarningSettings loaded = co_await ContentWarningSettings::load();
    // The object may have been destroyed during the load. The QPointer is then null, and writing
    // through this would touch freed memory.
    if (!self)
        co_return;
    self->cwSettings_ = loaded;
    self->warningsLoaded_ = true;
    Q_EMIT self->warningsChanged();
}

// ---- languages ----

QCoro::Task<void> SettingsContent::_showAppLanguageDialog()
{
    QStringList names;
    for (const QString& code : appLanguageCodes())
        names << AppLocale::nativeName(code);
    // A current language outside the list gives -1, and the dialog opens with no option marked.
    const int current = int(appLanguageCodes().indexOf(AppLocale::code()));
    const int index =
        chosenIndex(co_await UiHost::showDialog(
                        QUrl(screen_url::kSettingsChoiceDialog),
                        choiceList(app_strings::tr(QStringLiteral("settings.appLanguage")), names, current)),
                    appLanguageCodes().size());
    if (index < 0)
        co_return;
    // The whole interface follows at once, this screen's language row included.
    co_await AppLocale::set(appLanguageCodes().at(index));
}

QCoro::Task<void> SettingsContent::_showMetadataLanguageDialog()
{
    // Before the load metadataLanguage_ is only the default, and the dialog would mark the wrong
    // row.
    if (!settingsLoaded_)
        co_return;
    QPointer<SettingsContent> self(this);
    const QList<settings_rows::Option>& languages = settings_rows::metadataLanguages();
    QStringList labels;
    int current = -1;
    for (const settings_rows::Option& o : languages) {
        // The number of labels added so far is the position of this option: a match on the third
        // finds two labels and gives 2. No match leaves -1.
        if (o.key == metadataLanguage_)
            current = int(labels.size());
        labels << o.label;
    }
    const int index =
        chosenIndex(co_await UiHost::showDialog(QUrl(screen_url::kSettingsChoiceDialog),
                                                choiceList(QStringLiteral("Synopsis language"), labels, current)),
                    languages.size());
    if (index < 0)
        co_return;
    const QString code = languages.at(index).key;
    // failedWrite() throws, so a refused write leaves the service, the member and the label as
    // they were; the error is logged by the wrapper that runAction() adds.
    if (!Preferences::setString(pref::kMetadataLanguage, code))
        failedWrite(pref::kMetadataLanguage);
    // Comes before the check of self because the new language is stored by now and concerns the
    // service even if the screen has closed.
    ImdbService::reloadConfiguration();
    if (!self)
        co_return;
    self->metadataLanguage_ = code;
    Q_EMIT self->settingsChanged();
}

QCoro::Task<void> SettingsContent::_setEnglishOnly(bool on)
{
    // Only "en" counts as on in englishOnly(); switching off passes an empty mode to both the
    // filter and the preference.
    const QString mode = on ? QStringLiteral("en") : QString();
    ContentLangFilter::setMode(mode);
    if (!Preferences::setString(pref::kLangFilter, mode))
        failedWrite(pref::kLangFilter);
    Q_EMIT languageFilterChanged();
    UiHost::showSnackBar(QStringLiteral("Filter saved \u2014 switch tabs or categories to apply."));
    co_return;
}

// ---- content warnings ----

void SettingsContent::saveWarnings()
{
    // Not awaited, so the action that called this can report its end before the save is done, and
    // an error in the save does not reach that action.
    async::detached(cwSettings_.save());
    Q_EMIT warningsChanged();
}

QCoro::Task<void> SettingsContent::_toggleShowWarnings()
{
    // Without this check an early tap would flip a default and save the defaults in place of the
    // user's settings.
    if (!warningsLoaded_)
        co_return;
    cwSettings_.show = !cwSettings_.show;
    saveWarnings();
}

QCoro::Task<void> SettingsContent::_showFilterModeDialog()
{
    if (!warningsLoaded_)
        co_return;
    QPointer<SettingsContent> self(this);
    QStringList titles;
    QStringList descriptions;
    for (ContentFilterMode m : filterModes()) {
        titles << settings_rows::filterModeTitle(m);
        descriptions << settings_rows::filterModeDescription(m);
    }
    // The current mode is turned into its position for the dialog, and the answer is turned back
    // through the same list below. Both directions must use filterModes().
    const int index =
        chosenIndex(co_await UiHost::showDialog(QUrl(screen_url::kSettingsChoiceDialog),
                                                choiceList(QStringLiteral("Filter Mode"), titles,
                                                           int(filterModes().indexOf(cwSettings_.mode)), descriptions)),
                    filterModes().size());
    // Both cases leave the settings untouched: the screen has gone, or no valid mode was picked.
    if (!self || index < 0)
        co_return;
    self->cwSettings_.mode = filterModes().at(index);
    self->saveWarnings();
}

QCoro::Task<void> SettingsContent::_showCustomCategoriesDialog()
{
    if (!warningsLoaded_)
        co_return;
    QPointer<SettingsContent> self(this);
    // The two lists run in parallel: the label at a position belongs to the key at the same
    // position.
    QStringList keys;
    QStringList labels;
    for (const settings_rows::Option& o : settings_rows::customCategories()) {
        keys << o.key;
        labels << o.label;
    }
    // Keys, not positions, are passed as chosen and expected back, so the answer can be stored
    // without translating it.
    const QVariant answer = co_await UiHost::showDialog(QUrl(screen_url::kSettingsCheckDialog),
                                                        {{QStringLiteral("title"), QStringLiteral("Custom Categories")},
                                                         {QStringLiteral("keys"), keys},
                                                         {QStringLiteral("labels"), labels},
                                                         {QStringLiteral("chosen"), cwSettings_.customCategories}});
    // An invalid answer means no choice was made and keeps the old categories. A valid but empty
    // list is a choice: it clears them, and the count reads "0 selected".
    if (!self || !answer.isValid())
        co_return;
    self->cwSettings_.customCategories = answer.toStringList();
    self->saveWarnings();
}

// ---- what QML calls ----

void SettingsContent::showAppLanguageDialog() { runAction(this, _showAppLanguageDialog()); }
void SettingsContent::showMetadataLanguageDialog() { runAction(this, _showMetadataLanguageDialog()); }
void SettingsContent::toggleShowWarnings() { runAction(this, _toggleShowWarnings()); }
void SettingsContent::showFilterModeDialog() { runAction(this, _showFilterModeDialog()); }
void SettingsContent::showCustomCategoriesDialog() { runAction(this, _showCustomCategoriesDialog()); }
// The new state is worked out from the live filter at the moment of the call, not from a value QML
// passes in.
void SettingsContent::toggleEnglishOnly() { runAction(this, _setEnglishOnly(!englishOnly())); }
