// The search key of a name: lower case without Latin accents, so a remote's A-Z keyboard finds
// "Chaîne", "Série" and "L'Étranger" (é→e, î→i, ç→c, œ→oe, ß→ss). Other scripts are only
// lower-cased. The in-memory index and the SQL statement fold through the same code.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

namespace SQLite {
class Database;
}

namespace search_fold {

QString fold(const QString& text);
// UTF-8 to UTF-8, appended to `out`; bytes that are not UTF-8 pass unchanged.
void foldUtf8(const char* text, size_t bytes, std::string& out);

// The SQL side: search_fold(text) on this connection; NULL stays NULL.
inline constexpr const char* kSqlFunction = "search_fold";
void registerSql(SQLite::Database& db);

} // namespace search_fold
