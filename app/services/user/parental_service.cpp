/*
 * Keeps the PIN, the switch, the locked ids and the catalogue they belong to under separate
 * preference keys, with no copy in memory. Hashing and comparing a PIN run on a worker thread, so
 * a coroutine that awaited them must expect the keys to have changed. The other operations read
 * and write without suspending. Locked ids have a meaning only within the recorded catalogue, so
 * followCatalogue() has to run after the primary or the positions change and before the ids are
 * compared with the new ones.
 */
#include "parental_service.h"

#include "base/pref_keys.h"
#include "base/preferences.h"
#include "pin_hash.h"

#include <QRegularExpression>
#include <QtConcurrent>

#include <QCoroFuture>

#include <stdexcept>

namespace {

// Turns a refused write into an exception, which reaches the caller at its co_await.
void check(bool written)
{
    if (!written)
        throw std::runtime_error(Preferences::lastError().toStdString());
}

bool enabledNow() { return Preferences::getBool(pref::kParentalEnabled).value_or(pref::kParentalEnabledDefault); }
QStringList lockedNow() { return Preferences::getStringList(pref::kParentalLocked).value_or(QStringList()); }

// Key stretching takes a noticeable moment; it runs off the UI thread and touches nothing shared.
QCoro::Task<QString> hashed(QString pin)
{
    co_return co_await QtConcurrent::run([pin] { return pin_hash::hash(pin); });
}

} // namespace

QCoro::Task<bool> ParentalService::hasPin()
{
    co_return !Preferences::getString(pref::kParentalPin).value_or(QString()).isEmpty();
}

QCoro::Task<> ParentalService::setPin(QString pin)
{
    // Hashing comes before both writes, so if it throws, the old PIN and switch stay. The PIN is
    // written before the switch, so a refused PIN write does not turn the lock on.
    const QString stored = co_await hashed(pin);
    check(Preferences::setString(pref::kParentalPin, stored));
    check(Preferences::setBool(pref::kParentalEnabled, true));
}

QCoro::Task<> ParentalService::removePin()
{
    check(Preferences::remove(pref::kParentalPin));
    check(Preferences::setBool(pref::kParentalEnabled, false));
    co_return;
}

QCoro::Task<bool> ParentalService::verifyPin(QString pin)
{
    // With no PIN stored, every entry is refused, an empty one included.
    const QString stored = Preferences::getString(pref::kParentalPin).value_or(QString());
    if (stored.isEmpty())
        co_return false;
    // Comparing with a hashed PIN repeats the full key stretching, so it leaves the UI thread just
    // as hashing does.
    QFuture<bool> compared = QtConcurrent::run([pin, stored] { return pin_hash::matches(pin, stored); });
    const bool match = co_await compared;
    // Only a match may be upgraded: it proves that the typed text is the stored PIN, so its hash
    // can replace the plain form.
    if (match && !pin_hash::isHashed(stored)) {
        const QString upgraded = co_await hashed(pin);
        // Only when nobody changed the PIN meanwhile.
        if (Preferences::getString(pref::kParentalPin) == stored)
            check(Preferences::setString(pref::kParentalPin, upgraded));
    }
    co_return match;
}

QCoro::Task<bool> ParentalService::isEnabled() { co_return enabledNow(); }

QCoro::Task<> ParentalService::setEnabled(bool on)
{
    check(Preferences::setBool(pref::kParentalEnabled, on));
    co_return;
}

QCoro::Task<QStringList> ParentalService::getLockedCategories() { co_return lockedNow(); }

QCoro::Task<> ParentalService::lockCategory(QString id)
{
    // No await stands between reading the list and writing it, so another coroutine on the same
    // thread cannot change it in between and have its change lost.
    QStringList list = lockedNow();
    if (list.contains(id) || isPseudoCategory(id))
        co_return;
    list.append(id);
    check(Preferences::setStringList(pref::kParentalLocked, list));
}

QCoro::Task<> ParentalService::unlockCategory(QString id)
{
    QStringList list = lockedNow();
    // Removing one occurrence is enough, because lockCategory() does not add an id twice.
    list.removeOne(id);
    check(Preferences::setStringList(pref::kParentalLocked, list));
    co_return;
}

QCoro::Task<bool> ParentalService::isCategoryLocked(QString id) { co_return enabledNow() && lockedNow().contains(id); }

QCoro::Task<ParentalAccess> ParentalService::accessFor(QString categoryId, bool kidsProfile)
{
    if (isPseudoCategory(categoryId))
        co_return ParentalAccess::allowed;
    const bool inList = lockedNow().contains(categoryId);
    // The kids profile is decided before the switch is looked at: a listed category is refused
    // there even while the lock is off, whereas another profile may then open it.
    if (kidsProfile)
        co_return inList ? ParentalAccess::refusedForKids : ParentalAccess::allowed;
    co_return inList&& enabledNow() ? ParentalAccess::needsPin : ParentalAccess::allowed;
}

QStringList ParentalService::hiddenCategories(bool kidsProfile)
{
    // The condition groups as (kidsProfile || enabledNow()), so either one alone is enough to hide
    // the locked list.
    return kidsProfile || enabledNow() ? lockedNow() : QStringList();
}

QCoro::Task<> ParentalService::followCatalogue(QString primaryId, QStringList positions)
{
    const auto fromPrimary = Preferences::getString(pref::kParentalLockedPrimary);
    const auto fromPositions = Preferences::getStringList(pref::kParentalLockedPositions);
    // Both the primary and the positions must be unchanged, since either one alters what an id
    // refers to.
    if (fromPrimary && fromPositions && *fromPrimary == primaryId && *fromPositions == positions)
        co_return;
    // Without a record the list is taken to be in the catalogue being built.
    if (fromPrimary && fromPositions && !fromPrimary->isEmpty()) {
        const QStringList locked = lockedNow();
        const QStringList moved = rebaseLocked(locked, *fromPrimary, *fromPositions, primaryId, positions);
        if (moved != locked)
            check(Preferences::setStringList(pref::kParentalLocked, moved));
    }
    // The record is written even when no id moved, so that the next call compares with this
    // catalogue.
    check(Preferences::setStringList(pref::kParentalLockedPositions, positions));
    check(Preferences::setString(pref::kParentalLockedPrimary, primaryId));
}

// Each id is resolved to its owning playlist and its own id there, then named anew. With the
// primary going from A to B and positions [A, B] throughout, "5" belongs to A and becomes "ag0:5",
// while "ag1:7" belongs to B and becomes "7".
QStringList ParentalService::rebaseLocked(const QStringList& locked, const QString& fromPrimary,
                                          const QStringList& fromPositions, const QString& toPrimary,
                                          const QStringList& toPositions)
{
    // Only the first colon separates, so "ag2:a:b" means the id "a:b" at position 2.
    static const QRegularExpression merged(QStringLiteral("^ag(\\d+):(.*)$"));
    QStringList out;
    for (const QString& id : locked) {
        QString owner = fromPrimary;
        QString own = id;
        if (const auto m = merged.match(id); m.hasMatch()) {
            bool ok = false;
            const int k = m.captured(1).toInt(&ok);
            // A number too large for int, a position past the end and an empty playlist id all
            // mean the owner is unknown. The pattern takes digits only, so k cannot be negative.
            if (!ok || k >= fromPositions.size() || fromPositions.at(k).isEmpty()) {
                if (!out.contains(id))
                    out << id;
                continue;
            }
            owner = fromPositions.at(k);
            own = m.captured(2);
        } else if (isPseudoCategory(id)) {
            continue;
        }
        QString moved;
        // The primary is tested before the positions because its ids carry no prefix, even though
        // it has a position of its own.
        if (owner == toPrimary) {
            moved = own;
        } else {
            const int k = toPositions.indexOf(owner);
            if (k < 0)
                continue; // its playlist was deleted
            // The own id is filled in last, so a "%1" inside it is not taken for a placeholder.
            moved = QStringLiteral("ag%1:%2").arg(k).arg(own);
        }
        // Two ids can end up the same: "5" and "ag0:5" name one category when the old primary sat
        // at position 0.
        if (!out.contains(moved))
            out << moved;
    }
    return out;
}

bool ParentalService::isPseudoCategory(const QString& id)
{
    return id == QLatin1String("__all__") || id == QLatin1String("__favorites__");
}
