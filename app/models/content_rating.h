// A title's community content rating: its topics and the age band they make.
#pragma once

#include <QList>
#include <QString>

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
