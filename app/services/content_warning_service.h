// The community content warnings of titles, and the clean-up of what older versions stored for them.
#pragma once

#include <QCoroTask>

// getWarnings, ContentRating and ContentWarning come with the enrichment client.
class ContentWarningService {
public:
    static QCoro::Task<void> purgeLegacyApiKey(); // deletes "ddd_api_key"; never fails
};
