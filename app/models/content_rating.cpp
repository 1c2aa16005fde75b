/*
 * Answers topic questions from a title's content warnings and derives an age rating from the
 * answers. The topic methods pass a list of categories and a list of words to any, which looks for
 * one flagged warning that matches either; hasRomance adds a test of its own. Warnings that are
 * not flagged never count. ageRating then asks the topic methods, strictest group first.
 */
#include "content_rating.h"

#include <initializer_list>

namespace {

// The lists do not own their strings' arrays, which last only for the call that builds the Topic,
// so do not store one.
struct Topic {
    std::initializer_list<const char*> categories;
    std::initializer_list<const char*> words; // in the lower-cased description
};

bool any(const ContentRating& r, const Topic& topic)
{
    for (const ContentWarning& w : r.warnings) {
        if (!w.flagged())
            continue;
        // Categories must match exactly, including case.
        for (const char* c : topic.categories)
            if (w.category == QLatin1String(c))
                return true;
        // Words match as parts of the text, so they must be lower case here: "profanit" finds both
        // "Profanity" and "profanities".
        const QString description = w.description.toLower();
        for (const char* word : topic.words)
            if (description.contains(QLatin1String(word)))
                return true;
    }
    return false;
}

} // namespace

QList<ContentWarning> ContentRating::flaggedWarnings() const
{
    QList<ContentWarning> out;
    for (const ContentWarning& w : warnings)
        if (w.flagged())
            out << w;
    return out;
}

bool ContentRating::hasViolence() const { return any(*this, {{"Violence", "Bodily Harm"}, {}}); }
bool ContentRating::hasSexualContent() const { return any(*this, {{"Sex"}, {}}); }
bool ContentRating::hasNudity() const { return any(*this, {{}, {"nude"}}); }
bool ContentRating::hasDrugs() const { return any(*this, {{"Addiction", "Drugs/Alcohol"}, {}}); }
// A flagged "Drugs/Alcohol" warning counts for both hasDrugs and hasAlcohol; the words are looked
// for in flagged warnings of any category.
bool ContentRating::hasAlcohol() const { return any(*this, {{"Drugs/Alcohol"}, {"alcohol", "drink"}}); }
bool ContentRating::hasAbuse() const { return any(*this, {{"Abuse"}, {}}); }
bool ContentRating::hasLgbtq() const { return any(*this, {{"LGBTQ+"}, {}}); }
bool ContentRating::hasGore() const { return any(*this, {{}, {"gore"}}); }
bool ContentRating::hasPhotosensitiveRisk() const { return any(*this, {{"Photosensitive"}, {}}); }
bool ContentRating::hasStrongLanguage() const { return any(*this, {{"Language"}, {"profanit", "slur", "language"}}); }
bool ContentRating::hasAnimalHarm() const { return any(*this, {{"Animal"}, {}}); }
bool ContentRating::hasMentalHealth() const { return any(*this, {{"Mental Health"}, {"suicide", "self-harm"}}); }
bool ContentRating::hasReligious() const { return any(*this, {{"Religious"}, {}}); }

bool ContentRating::hasRomance() const
{
    if (hasLgbtq())
        return true;
    // Category and word must meet in the same warning.
    for (const ContentWarning& w : warnings)
        if (w.flagged() && w.category == QLatin1String("Sex") &&
            w.description.toLower().contains(QLatin1String("romanc")))
            return true;
    return false;
}

QString ContentRating::ageRating() const
{
    if (!hasData())
        return QStringLiteral("Not rated");
    // The first group that matches decides. A flagged "Sex" warning alone gives 16+, but 18+ once
    // a flagged description holds "nude".
    if (hasGore() || (hasSexualContent() && hasNudity()) || hasAbuse())
        return QStringLiteral("18+");
    if (hasSexualContent() || hasNudity() || hasRomance())
        return QStringLiteral("16+");
    if (hasViolence() || hasDrugs() || hasAlcohol())
        return QStringLiteral("13+");
    if (hasAnimalHarm() || hasStrongLanguage() || hasMentalHealth() || hasReligious())
        return QStringLiteral("7+");
    // No group matched, which counts only with enough answers: 19 give "Not rated", 20 give "All
    // Ages".
    return answeredTopics < 20 ? QStringLiteral("Not rated") : QStringLiteral("All Ages");
}
