// A damaged catalogue file: told apart from other failures, moved aside, and the app told.
#pragma once

#include <QObject>
#include <QString>

#include <exception>

namespace db_repair {

// SQLITE_CORRUPT or SQLITE_NOTADB, from any statement or from opening the file.
bool isDamage(const std::exception& error);

// Moves `file` to "<file>.damaged" (replacing an earlier one: one is kept) and removes its log and
// shared-memory files, so the next open starts a fresh catalogue. Answers what went wrong, or "".
QString moveAside(const QString& file);

} // namespace db_repair

// Lives on the UI thread. The catalogue is a cache of the providers: once its file was replaced
// the user hears of it once, and whoever shows the catalogue fills it again.
class CatalogueRepair : public QObject {
    Q_OBJECT
public:
    static CatalogueRepair* instance();
    // From the DB thread, once the damaged file is out of the way.
    static void announce(const QString& reason);

Q_SIGNALS:
    void rebuilt(); // the catalogue file is new and empty

private:
    CatalogueRepair() = default;
    void onRebuilt(const QString& reason);
};
