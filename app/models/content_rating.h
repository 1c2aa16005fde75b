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
    QString title; // as the service names it, else as asked
    qint64 itemId = 0;
    int answeredTopics = 0;
    QList<ContentWarning> warnings; // the service's order

    bool hasData() const { return itemId >= 1 && (answeredTopics > 0 || !warnings.isEmpty()); }
    QList<ContentWarning> flaggedWarnings() const;

    // Each true when a flagged warning is of the topic (category exact, description any case).
    bool hasViolence() const;
    bool hasSexualContent() const;
    bool hasNudity() const;
    bool hasDrugs() const;
    bool hasAlcohol() const;
    bool hasAbuse() const;
    bool hasLgbtq() const;
    bool hasGore() const;
    bool hasPhotosensitiveRisk() const;
    bool hasStrongLanguage() const;
    bool hasAnimalHarm() const;
    bool hasMentalHealth() const;
    bool hasReligious() const;
    bool hasRomance() const;

    // "Not rated", "All Ages" or the strictest band the flagged topics make ("18+" .. "7+").
    QString ageRating() const;
};
