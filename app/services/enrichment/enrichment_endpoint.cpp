/*
 * Resolves the base address of the enrichment service from environment, preference and build
 * settings, and builds request URLs on it. Nothing is remembered here apart from the test values,
 * so each call reads the current settings. Each source is trimmed, so one of blanks only counts as
 * empty and lets the next one speak.
 */
#include "enrichment_endpoint.h"

#include "base/http_client.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "services/provider/runtime_config.h"
#include "version_config.h"

#include <optional>

namespace {

// No value means the build setting applies. A value that is an empty string does replace it, so a
// test can switch the service off.
struct Settings {
    std::optional<QString> builtInDefault;
    std::optional<QString> buildOverride;
};

Settings& settings()
{
    static auto* s = new Settings;
    return *s;
}

} // namespace

namespace enrichment_endpoint {

QString builtInDefault()
{
    // A person's own choice for this process, unlike a preference that a restored backup brings.
    if (const QString chosen = qEnvironmentVariable("metadata_worker_url").trimmed(); !chosen.isEmpty())
        return chosen;
    return settings().builtInDefault.value_or(QStringLiteral(QUENDAL_ENRICHMENT_URL)).trimmed();
}

QString buildOverride()
{
    return settings().buildOverride.value_or(QStringLiteral(QUENDAL_ENRICHMENT_OVERRIDE_URL)).trimmed();
}

QString preference() { return Preferences::getString(pref::kEnrichmentUrl).value_or(QString()).trimmed(); }

QString preferredBase()
{
    const QString pref = preference();
    return pref.isEmpty() ? builtInDefault() : pref;
}

QString metadataBase()
{
    const QString fixed = buildOverride();
    return fixed.isEmpty() ? preferredBase() : fixed;
}

QUrl address(const QString& base, QStringView path, const Query& query)
{
    if (base.isEmpty())
        return {};
    QString text = base;
    // The path brings its own leading slash, so "base/" and "base" both give "base/v1/warnings".
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    text += path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? QLatin1Char('?') : QLatin1Char('&');
        // Only the value is encoded; the name goes in as given and must already be fit for a URL.
        text += query[i].first + QLatin1Char('=') + HttpClient::encodeQueryValue(query[i].second);
    }
    return QUrl(text);
}

void setBuiltInDefaultForTests(const QString& url) { settings().builtInDefault = url; }
void setBuildOverrideForTests(const QString& url) { settings().buildOverride = url; }
void resetForTests() { settings() = Settings{}; }

} // namespace enrichment_endpoint
