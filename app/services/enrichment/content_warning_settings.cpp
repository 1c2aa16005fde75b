/*
 * Loads and saves the viewer's choices through the preference store and decides which warnings to
 * highlight. Both the fixed presets and the viewer's own list pass through modeCategories, which
 * shouldHighlight compares with the warning. The show flag is only carried along here and does not
 * influence highlighting.
 */
#include "content_warning_settings.h"

#include "base/pref_keys.h"
#include "base/preferences.h"

#include <algorithm>

QCoro::Task<ContentWarningSettings> ContentWarningSettings::load()
{
    ContentWarningSettings s;
    s.show = Preferences::getBool(pref::kContentWarningShow).value_or(pref::kContentWarningShowDefault);
    const qint64 mode = Preferences::getInt(pref::kContentWarningMode).value_or(pref::kContentWarningModeDefault);
    // The stored number is the enumerator's position, so reordering ContentFilterMode would change
    // the meaning of saved settings. Clamping comes before the cast: a stored 7 becomes custom and
    // -1 becomes off.
    s.mode = ContentFilterMode(int(std::clamp<qint64>(mode, 0, 3)));
    s.customCategories = Preferences::getStringList(pref::kContentWarningCustom).value_or(QStringList{});
    co_return s;
}

QCoro::Task<bool> ContentWarningSettings::save() const
{
    // Copied first: the settings object may be gone once the caller stops waiting.
    const bool showing = show;
    const int index = int(mode);
    QStringList custom = customCategories;
    custom.removeDuplicates();
    // The first failing write stops the rest, and what was written before it stays. Duplicates are
    // dropped from the copy only, not from the object.
    const bool ok = Preferences::setBool(pref::kContentWarningShow, showing) &&
                    Preferences::setInt(pref::kContentWarningMode, index) &&
                    Preferences::setStringList(pref::kContentWarningCustom, custom);
    co_return ok;
}

// These names are compared exactly, case included, with the category of a warning.
QStringList ContentWarningSettings::modeCategories() const
{
    switch (mode) {
    case ContentFilterMode::off: return {};
    case ContentFilterMode::family:
        return {QStringLiteral("Sex"),           QStringLiteral("LGBTQ+"),    QStringLiteral("Nudity"),
                QStringLiteral("Drugs/Alcohol"), QStringLiteral("Addiction"), QStringLiteral("Religious"),
                QStringLiteral("Language")};
    case ContentFilterMode::kidSafe:
        return {QStringLiteral("Violence"),      QStringLiteral("Bodily Harm"), QStringLiteral("Sex"),
                QStringLiteral("Drugs/Alcohol"), QStringLiteral("Addiction"),   QStringLiteral("Nudity"),
                QStringLiteral("Gore"),          QStringLiteral("Abuse"),       QStringLiteral("Animal"),
                QStringLiteral("Language")};
    case ContentFilterMode::custom: return customCategories;
    }
    return {};
}

bool ContentWarningSettings::shouldHighlight(const ContentWarning& w) const
{
    if (mode == ContentFilterMode::off)
        return false;
    const QStringList cats = modeCategories();
    const QString description = w.description.toLower();
    // The description catches topics filed under another category: "A Nude Statue" under "Other"
    // is highlighted in family mode, because that list has "Nudity". "gore" does so only where the
    // list names "Gore".
    return cats.contains(w.category) ||
           (cats.contains(QStringLiteral("Nudity")) && description.contains(QStringLiteral("nude"))) ||
           (cats.contains(QStringLiteral("Gore")) && description.contains(QStringLiteral("gore")));
}
