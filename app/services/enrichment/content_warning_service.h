// The community content warnings of titles, and the clean-up of what older versions stored for them.
#pragma once

#include "models/content_rating.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Warnings come from the enrichment service and are kept in memory for the process and, when they
// carry data, under "cw_<key>" for seven days. Nothing fails towards the caller; nothing is logged.
class ContentWarningService {
public:
    using Source = std::function<QCoro::Task<std::optional<ContentRating>>(std::optional<QString>, QString, int)>;

    static QCoro::Task<void> purgeLegacyApiKey(); // deletes "ddd_api_key"; never fails
    // Key: imdbId when given, else title. A rating without data is returned but not kept.
    static QCoro::Task<std::optional<ContentRating>> getWarnings(std::optional<QString> imdbId, QString title,
                                                                 int tmdbId);
    static std::optional<ContentRating> getCached(const QString& key); // memory only
    static QCoro::Task<void> preloadDiskCache(); // every fresh stored rating, once per process

    // The title as it is sent: years, language tags, provider marks and extra blanks removed.
    static QString cleanTitle(const QString& title);
    // The service's answer as read; none for one that is no such document.
    static std::optional<ContentRating> readAnswer(const QByteArray& body, const QString& askedTitle);

    static void setSource(Source source); // tests: answers from here instead of the service
    static void resetForTests(); // memory emptied, preload not done, no source
};
