// The parental lock: the PIN in hashed form, the on/off switch and the locked categories.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What the category gate decides for one category and profile.
enum class ParentalAccess { allowed, needsPin, refusedForKids };

// Global, not per profile. Every call reads the store afresh; failures of the store throw.
class ParentalService {
public:
    static QCoro::Task<bool> hasPin();
    static QCoro::Task<> setPin(QString pin); // and switches the lock on
    static QCoro::Task<> removePin(); // and switches the lock off; the locked list stays
    // An older plainly stored PIN that matches is stored hashed from then on.
    static QCoro::Task<bool> verifyPin(QString pin);
    static QCoro::Task<bool> isEnabled();
    static QCoro::Task<> setEnabled(bool on);
    static QCoro::Task<QStringList> getLockedCategories();
    static QCoro::Task<> lockCategory(QString id);
    static QCoro::Task<> unlockCategory(QString id);
    static QCoro::Task<bool> isCategoryLocked(QString id);

    // The gate before a category opens; a kids profile is refused, never asked for the PIN.
    static QCoro::Task<ParentalAccess> accessFor(QString categoryId, bool kidsProfile);

    // The categories every list outside the gate (all items, favourites, search, home rows,
    // guide) leaves out: the locked ones while the lock is on or the profile is a kids profile.
    static QStringList hiddenCategories(bool kidsProfile);

    static bool isPseudoCategory(const QString& id); // "__all__", "__favorites__": never locked

    // The locked ids are the ids of the catalogue in use: the primary playlist's own, and
    // "ag<k>:<id>" for the playlist at position k of the stored list. The playlists behind that
    // catalogue are kept beside the list; when the root builds another (a new primary, a deleted
    // playlist), the ids are rewritten to name the same categories in it. `positions` holds the
    // playlist id at each position ("" for an unreadable record).
    static QCoro::Task<> followCatalogue(QString primaryId, QStringList positions);
    // Ids whose playlist is gone are dropped; ids of no known playlist are kept as they are.
    static QStringList rebaseLocked(const QStringList& locked, const QString& fromPrimary,
                                    const QStringList& fromPositions, const QString& toPrimary,
                                    const QStringList& toPositions);
};
