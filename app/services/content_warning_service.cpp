#include "content_warning_service.h"

#include "services/preferences.h"

namespace {
// An older version kept an enrichment key of its own here; nothing reads it any more.
QString legacyKey() { return QStringLiteral("ddd_api_key"); }
} // namespace

QCoro::Task<void> ContentWarningService::purgeLegacyApiKey()
{
    if (Preferences::contains(legacyKey()))
        Preferences::remove(legacyKey()); // a failure leaves the old key where it was, harmlessly
    co_return;
}
