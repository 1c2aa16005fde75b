// Builds the catalogue's SQL: every value a bound parameter, LIKE patterns escaped, fixed sort keys.
#pragma once

#include "catalog_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace SQLite {
class Statement;
}

using DbRow = QVariantMap; // column name -> value (qint64, double, QString, QByteArray; invalid for NULL)

namespace db_sql {

struct Clause {
    QString sql;
    QVariantList args; // qint64 or QString
};

// LIKE patterns use "\" as their escape character; every pattern carries this clause.
inline constexpr const char* kEscape = " ESCAPE '\\'";
QString escapeLike(const QString& text);
QString containing(const QString& text); // "%" + escaped text + "%"

// The terms of the token search for the query q.
struct TokenTerms {
    QString normalised; // cleaned, lower-cased, "-" to blank, trimmed
    QStringList tokens; // normalised split at white space
    QString compact;    // q lower-cased, a-z and 0-9 only
};
TokenTerms tokenTerms(const QString& q, const catalog_text::Cleaner& clean);
Clause tokenClause(const TokenTerms& terms);
// "SELECT * FROM table WHERE <token clause> ORDER BY LENGTH(clean_name), rowid LIMIT 100".
Clause tokenSearch(const QString& table, const TokenTerms& terms);
inline constexpr int kTokenSearchLimit = 100;

inline constexpr int kPageSize = 300;
Clause moviesPage(bool ascending, const QString& categoryId, qint64 offset, const QString& sortKey);
Clause moviesCount(const QString& categoryId);
Clause movieSearch(const QString& text, qint64 limit);

// findSeriesId: the key, then up to three statements tried in order.
QString seriesKey(const QString& name, const catalog_text::Cleaner& clean);
Clause seriesExact(const QString& key);
Clause seriesContaining(const QString& key);
std::optional<Clause> seriesAllWords(const QString& key); // none with fewer than two long words

// Running statements.
void bind(SQLite::Statement& statement, const QVariantList& args);
QVariant column(const SQLite::Statement& statement, int index);
QList<DbRow> readRows(SQLite::Statement& statement);

} // namespace db_sql
