// The community content warnings of titles, and the clean-up of what older versions stored for them.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One topic of a title's community rating.
struct ContentWarning {
    QString category = QStringLiteral("Other");
    QString description;
    int yesVotes = 0;
    int noVotes = 0;

    bool flagged() const { return yesVotes > 0 && noVotes < yesVotes; }
};

struct ContentRating {
    qint64 itemId = 0;
    int answeredTopics = 0;
    QList<ContentWarning> warnings; // the service's order

    bool hasData() const { return itemId >= 1 && (answeredTopics > 0 || !warnings.isEmpty()); }
    // "Not rated", "All Ages" or the strictest flagged band ("18+", "16+", "13+", "7+").
    QString ageRating() const;
};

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
