/*
 * Turns catalogue lookups into Clause pairs, SQL text plus its values in the order of the question
 * marks, and runs prepared statements. Small helpers supply the conditions and append their values
 * to a shared argument list as they go, so a builder has to call them in the order their text
 * takes in the statement. bind() then sets the values on a statement, and forEachRow() or
 * readRows() steps it, with column() turning each cell into a QVariant. Names are compared through
 * expressions computed in SQL, so the search text has to be normalised to match them beforehand.
 */
#include "db_sql.h"

#include "search_fold.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QRegularExpression>

namespace {

const QString kSpacedName = QStringLiteral("REPLACE(LOWER(clean_name), '-', ' ')");
// The token search compares folded names (no case, no Latin accents) with a folded query.
const QString kFoldedName = QLatin1String(search_fold::kSqlFunction) + QStringLiteral("(clean_name)");
const QString kFoldedSpaced = QStringLiteral("REPLACE(") + kFoldedName + QStringLiteral(", '-', ' ')");

// Holds exactly one question mark, so each use needs one pattern from containing() added to the
// arguments.
QString likeSpaced(const QString& name = kSpacedName)
{
    return name + QStringLiteral(" LIKE ?") + QLatin1String(db_sql::kEscape);
}

// With "__all__" and nothing hidden the result is empty, and the statement gets no WHERE at all.
QString categoryCondition(const QString& categoryId, const QStringList& hidden, QVariantList& args)
{
    if (categoryId == QLatin1String("__all__"))
        return db_sql::joined("WHERE", db_sql::notHidden(hidden, args));
    args << categoryId;
    return QStringLiteral("WHERE category_id = ?");
}

// Sort keys come from this fixed map; nothing the caller passes reaches the statement.
QString sortExpression(const QString& key)
{
    // Compared as text, "10" would sort before "9.5"; the cast compares numbers, and text that is
    // no number counts as 0.
    if (key == QLatin1String("rating"))
        return QStringLiteral("CAST(rating AS REAL)");
    if (key == QLatin1String("date"))
        return QStringLiteral("stream_id");
    return QStringLiteral("clean_name COLLATE NOCASE");
}

} // namespace

namespace db_sql {

// The backslash is escaped as well, being the escape character itself: "50%_a" becomes "50\%\_a"
// and is matched literally. This holds only in a statement that also carries kEscape.
QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString containing(const QString& text) { return QLatin1Char('%') + escapeLike(text) + QLatin1Char('%'); }

TokenTerms tokenTerms(const QString& q, const catalog_text::Cleaner& clean)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    TokenTerms t;
    t.normalised =
        search_fold::fold(catalog_text::cleanKey(clean, q)).replace(QLatin1Char('-'), QLatin1Char(' ')).trimmed();
    t.tokens = t.normalised.split(whiteSpace, Qt::SkipEmptyParts);
    // This starts from q as typed, not from the cleaned text: "Spider-Man 2" gives "spiderman2". A
    // query with no Latin letters or ASCII digits leaves compact empty.
    for (QChar c : search_fold::fold(q))
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            t.compact += c;
    return t;
}

// Tokens "spider" and "man" with compact "spiderman" give two LIKEs joined by AND in brackets,
// then OR and a LIKE on the name without its punctuation, with %spider%, %man% and %spiderman% as
// values. The OR itself is not bracketed, so a caller that adds a further condition has to do
// that.
Clause tokenClause(const TokenTerms& terms)
{
    Clause c;
    QStringList parts;
    if (!terms.tokens.isEmpty()) {
        QStringList each;
        for (const QString& token : terms.tokens) {
            each << likeSpaced(kFoldedSpaced);
            c.args << containing(token);
        }
        parts << QLatin1Char('(') + each.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    if (!terms.compact.isEmpty()) {
        parts << QStringLiteral("REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(") + kFoldedName +
                     QStringLiteral(",' ',''),'-',''),'.',''),':',''),'''','') LIKE ?") + QLatin1String(kEscape);
        c.args << containing(terms.compact);
    }
    // Without tokens normalised is empty too, so the pattern is "%%", which matches every name
    // that is not NULL.
    if (parts.isEmpty()) {
        parts << likeSpaced(kFoldedSpaced);
        c.args << containing(terms.normalised);
    }
    c.sql = parts.join(QStringLiteral(" OR "));
    return c;
}

// Call it once the values of all earlier marks are in args, as it appends its own. A NULL
// category_id fails NOT IN, so such a row drops out as soon as one category is hidden.
QString notHidden(const QStringList& hidden, QVariantList& args)
{
    if (hidden.isEmpty())
        return {};
    QStringList marks;
    for (const QString& id : hidden) {
        marks << QStringLiteral("?");
        args << id;
    }
    return QStringLiteral("category_id NOT IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString joined(const char* keyword, const QString& condition)
{
    return condition.isEmpty() ? condition : QLatin1String(keyword) + QLatin1Char(' ') + condition;
}

// SQL cannot bind a table name, so table goes into the text as it is and must be a fixed name. The
// brackets make the hidden categories apply to both sides of the token clause's OR.
Clause tokenSearch(const QString& table, const TokenTerms& terms, const QStringList& hidden)
{
    Clause c = tokenClause(terms);
    const QString lock = joined("AND", notHidden(hidden, c.args));
    // rowid breaks ties of length, so the result is one fixed list.
    c.sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE (") + c.sql + QStringLiteral(") ") +
            lock + QStringLiteral(" ORDER BY LENGTH(clean_name), rowid LIMIT ") + QString::number(kTokenSearchLimit);
    return c;
}

// The offset counts rows, not pages: with 300 rows a page, the third page starts at 600.
Clause moviesPage(bool ascending, const QString& categoryId, qint64 offset, const QString& sortKey,
                  const QStringList& hidden)
{
    Clause c;
    c.sql = QStringLiteral("SELECT * FROM movies ") + categoryCondition(categoryId, hidden, c.args) +
            QStringLiteral(" ORDER BY ") + sortExpression(sortKey) + QLatin1Char(' ') +
            (ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QStringLiteral(" LIMIT ? OFFSET ?");
    c.args << qint64(kPageSize) << offset;
    return c;
}

// Shares its condition with moviesPage, so for the same arguments the total covers the same rows
// as the pages.
Clause moviesCount(const QString& categoryId, const QStringList& hidden)
{
    Clause c;
    c.sql = QStringLiteral("SELECT COUNT(*) c FROM movies ") + categoryCondition(categoryId, hidden, c.args);
    return c;
}

Clause movieSearch(const QString& text, qint64 limit, const QStringList& hidden)
{
    Clause c;
    // Both names and the text folded alike (no case, no Latin accents), as in the token search:
    // LIKE by itself folds only the case of ASCII letters, so "cinema" missed "Cinéma".
    const QString pattern = containing(search_fold::fold(text));
    // One value for clean_name and one for name; the hidden ids and then the limit follow, as
    // their marks do.
    c.args << pattern << pattern;
    const QString lock = joined("AND", notHidden(hidden, c.args));
    c.sql = QStringLiteral("SELECT * FROM movies WHERE (") + kFoldedName + QStringLiteral(" LIKE ?") +
            QLatin1String(kEscape) + QStringLiteral(" OR ") + QLatin1String(search_fold::kSqlFunction) +
            QStringLiteral("(name) LIKE ?") + QLatin1String(kEscape) + QStringLiteral(") ") + lock +
            QStringLiteral(" ORDER BY clean_name COLLATE NOCASE LIMIT ?");
    c.args << limit;
    return c;
}

QString seriesKey(const QString& name, const catalog_text::Cleaner& clean)
{
    return catalog_text::cleanKey(clean, name).replace(QLatin1Char('-'), QLatin1Char(' '));
}

// Unlike LIKE, "=" tells upper from lower case, so the key must already be in lower case. Of
// several equal names the lowest rowid wins.
Clause seriesExact(const QString& key)
{
    return {QStringLiteral("SELECT * FROM series WHERE ") + kSpacedName + QStringLiteral(" = ? ORDER BY rowid LIMIT 1"),
            {key}};
}

Clause seriesContaining(const QString& key)
{
    return {QStringLiteral("SELECT * FROM series WHERE ") + likeSpaced() + QStringLiteral(" ORDER BY rowid LIMIT 1"),
            {containing(key)}};
}

// "the walking dead" keeps "walking" and "dead" and looks for names with both, in either order;
// "the dead" keeps one word, too loose a match, and gives no clause.
std::optional<Clause> seriesAllWords(const QString& key)
{
    Clause c;
    QStringList each;
    for (const QString& word : key.split(QLatin1Char(' '))) {
        if (word.size() <= 3)
            continue;
        each << likeSpaced();
        c.args << containing(word);
    }
    if (each.size() < 2)
        return std::nullopt;
    c.sql = QStringLiteral("SELECT * FROM series WHERE ") + each.join(QStringLiteral(" AND ")) +
            QStringLiteral(" ORDER BY rowid LIMIT 1");
    return c;
}

// SQLite numbers parameters from 1, hence i + 1. Whatever is not a string is bound as an integer,
// so an invalid QVariant would become 0, not NULL.
void bind(SQLite::Statement& statement, const QVariantList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        if (v.typeId() == QMetaType::QString)
            statement.bind(i + 1, v.toString().toStdString());
        else
            statement.bind(i + 1, static_cast<int64_t>(v.toLongLong()));
    }
}

QVariant column(const SQLite::Statement& statement, int index)
{
    const SQLite::Column col = statement.getColumn(index);
    switch (col.getType()) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(col.getInt64());
    case SQLITE_FLOAT: return col.getDouble();
    // The explicit length keeps text whole even when it contains a NUL byte. The value is a copy,
    // so it outlives the next step.
    case SQLITE_TEXT: return QString::fromUtf8(col.getText(), col.getBytes());
    case SQLITE_BLOB: return QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes());
    default: return {};
    }
}

// The map passed to take is reused, so a callback that wants to keep a row has to copy it. If two
// columns share a name, the later one's value stays.
void forEachRow(SQLite::Statement& statement, const std::function<void(const DbRow&)>& take)
{
    const int n = statement.getColumnCount();
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(statement.getColumnName(i));
    DbRow row;
    while (statement.executeStep()) {
        for (int i = 0; i < n; ++i)
            row.insert(names[i], column(statement, i));
        take(row);
    }
}

QList<DbRow> readRows(SQLite::Statement& statement)
{
    QList<DbRow> rows;
    // The pushed map shares its data with row only until the next insert detaches it, so the
    // stored rows stay distinct.
    forEachRow(statement, [&](const DbRow& row) { rows.push_back(row); });
    return rows;
}

} // namespace db_sql
