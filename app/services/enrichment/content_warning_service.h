// The community content warnings of titles, and the clean-up of what older versions stored for them.
#pragma once

#include "models/content_rating.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Until the enrichment client lands, getWarnings has no service to ask and gives nothing, unless
// a source has been set.
class ContentWarningService {
public:
    using Source = std::function<QCoro::Task<std::optional<ContentRating>>(std::optional<QString>, QString, int)>;

    static QCoro::Task<void> purgeLegacyApiKey(); // deletes "ddd_api_key"; never fails
    static QCoro::Task<std::optional<ContentRating>> getWarnings(std::optional<QString> imdbId, QString title,
                                                                 int tmdbId);
    static void setSource(Source source); // tests; the enrichment client replaces it
};
