/*
 * Judges a title by its text alone: a foreign two-letter prefix, an Arabic letter or a French
 * marker hides it. The mode is a single atomic flag, so titles can be tested on one thread while
 * another changes it.
 */
#include "content_lang_filter.h"

#include "base/pref_keys.h"
#include "base/preferences.h"
#include "readers/ecma_regex.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> englishOnly{false};

struct FilterPatterns {
    QRegularExpression prefix = ecma_regex::compile(QStringLiteral("^([A-Z]{2})\\s*-\\s*"));
    QRegularExpression frMarkers = ecma_regex::compile(QStringLiteral("\\b(VOSTFR|VF|TRUEFRENCH)\\b"), true);
};

const FilterPatterns& patterns()
{
    static const auto* p = new FilterPatterns;
    return *p;
}

bool hasArabicLetter(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

} // namespace

QString ContentLangFilter::mode()
{
    return englishOnly.load(std::memory_order_relaxed) ? QStringLiteral("en") : QString();
}

void ContentLangFilter::setMode(const QString& mode)
{
    // Relaxed order is enough because the flag guards no other data.
    englishOnly.store(mode == QLatin1String("en"), std::memory_order_relaxed);
}

void ContentLangFilter::load() { setMode(Preferences::getString(pref::kLangFilter).value_or(QString())); }

bool ContentLangFilter::keep(const QString& name)
{
    if (!englishOnly.load(std::memory_order_relaxed))
        return true;
    const FilterPatterns& p = patterns();
    // "FR - Title" is hidden here, while "EN - Title" goes on to the tests below, so "EN - Title
    // VOSTFR" is still hidden.
    if (const auto m = p.prefix.match(name); m.hasMatch() && m.captured(1) != QLatin1String("EN"))
        return false;
    if (hasArabicLetter(name))
        return false;
    return !p.frMarkers.match(name).hasMatch();
}
