#include "content_warning_service.h"

#include "base/preferences.h"

namespace {
// An older version kept an enrichment key of its own here; nothing reads it any more.
QString legacyKey() { return QStringLiteral("ddd_api_key"); }

ContentWarningService::Source& source()
{
    static auto* s = new ContentWarningService::Source;
    return *s;
}
} // namespace

QCoro::Task<void> ContentWarningService::purgeLegacyApiKey()
{
    if (Preferences::contains(legacyKey()))
        Preferences::remove(legacyKey()); // a failure leaves the old key where it was, harmlessly
    co_return;
}

QCoro::Task<std::optional<ContentRating>> ContentWarningService::getWarnings(std::optional<QString> imdbId,
                                                                             QString title, int tmdbId)
{
    Source s = source();
    if (!s)
        co_return std::nullopt;
    auto answer = s(imdbId, title, tmdbId);
    co_return co_await std::move(answer);
}

void ContentWarningService::setSource(Source s) { source() = std::move(s); }
