/*
 * Answers each call at once with an empty or negative result; only the id generator computes
 * anything.
 */
#include "playlist_manager.h"

#include "async/clock.h"

QCoro::Task<QList<PlaylistConfig>> PlaylistManager::getAll() { co_return {}; }
QCoro::Task<std::optional<PlaylistConfig>> PlaylistManager::getActive() { co_return std::nullopt; }
QCoro::Task<void> PlaylistManager::setActive(QString) { co_return; }
QCoro::Task<void> PlaylistManager::setEnabled(QString, bool) { co_return; }
// The caller sees the same false as for a full list.
QCoro::Task<bool> PlaylistManager::add(PlaylistConfig) { co_return false; }
QCoro::Task<void> PlaylistManager::update(PlaylistConfig) { co_return; }
QCoro::Task<void> PlaylistManager::remove(QString) { co_return; }
// At a clock reading of 1234 ms the id is "pl_1234".
QString PlaylistManager::generateId() { return QStringLiteral("pl_") + QString::number(Clock::nowMs()); }
QCoro::Task<bool> PlaylistManager::migrateFromLegacy() { co_return false; }
