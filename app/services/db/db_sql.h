// Builds the catalogue's SQL: every value a bound parameter, LIKE patterns escaped, fixed sort keys.
#pragma once

#include "services/provider/catalog_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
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
    QString normalised; // cleaned, folded (search_fold), "-" to blank, trimmed
    QStringList tokens; // normalised split at white space
    QString compact;    // q folded, a-z and 0-9 only
};
TokenTerms tokenTerms(const QString& q, const catalog_text::Cleaner& clean);
Clause tokenClause(const TokenTerms& terms);
// The parental lock's condition: "category_id NOT IN (?, ...)" with the hidden categories bound,
// or an empty string when none is hidden.
QString notHidden(const QStringList& hidden, QVariantList& args);
// Prefixes a condition with `keyword` ("WHERE", "AND"); empty stays empty.
QString joined(const char* keyword, const QString& condition);

// "SELECT * FROM table WHERE <token clause> ORDER BY LENGTH(clean_name), rowid LIMIT 100".
Clause tokenSearch(const QString& table, const TokenTerms& terms, const QStringList& hidden = {});
inline constexpr int kTokenSearchLimit = 100;

inline constexpr int kPageSize = 300;
// The "__all__" category lists every movie outside the hidden categories; a real one (opened
// through the PIN gate) lists all of its own.
Clause moviesPage(bool ascending, const QString& categoryId, qint64 offset, const QString& sortKey,
                  const QStringList& hidden = {});
Clause moviesCount(const QString& categoryId, const QStringList& hidden = {});
Clause movieSearch(const QString& text, qint64 limit, const QStringList& hidden = {});

// findSeriesId: the key, then up to three statements tried in order.
QString seriesKey(const QString& name, const catalog_text::Cleaner& clean);
Clause seriesExact(const QString& key);
Clause seriesContaining(const QString& key);
std::optional<Clause> seriesAllWords(const QString& key); // none with fewer than two long words

// Running statements.
void bind(SQLite::Statement& statement, const QVariantList& args);
QVariant column(const SQLite::Statement& statement, int index);
QList<DbRow> readRows(SQLite::Statement& statement);
// Each row in turn, in one map that the next row overwrites: a list of a million maps is
// gigabytes where the caller keeps only records.
void forEachRow(SQLite::Statement& statement, const std::function<void(const DbRow&)>& take);

} // namespace db_sql
