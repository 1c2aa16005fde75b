/*
 * Serves UI texts by language code and key from tables in memory, filled from the built-in entries
 * of string_table. tr adds the current language code and goes to trIn, which asks text for that
 * language, then for English, and passes the result through applyParams. The current code is one
 * string for the whole process, so setCurrentLanguage affects later tr calls, not strings already
 * returned.
 */
#include "app_strings.h"

#include "string_table.h"

#include <QHash>

namespace {

struct Table {
    QStringList keys;
    QHash<QString, QString> texts;
};

Table build(std::span<const string_table::Entry> entries)
{
    // The list keeps the entries' order, which the hash does not. A key met twice is listed twice,
    // and its later text wins.
    Table t;
    for (const auto& e : entries) {
        const QString key = QString::fromUtf8(e.key);
        t.keys << key;
        t.texts.insert(key, QString::fromUtf8(e.text));
    }
    return t;
}

// Built once on first use and kept for the life of the process.
const Table* tableFor(const QString& code)
{
    // The first call builds all three tables, whichever code it asks for.
    static const auto* en = new Table(build(string_table::english()));
    static const auto* fr = new Table(build(string_table::french()));
    static const auto* ar = new Table(build(string_table::arabic()));
    if (code == QLatin1String("en"))
        return en;
    if (code == QLatin1String("fr"))
        return fr;
    if (code == QLatin1String("ar"))
        return ar;
    return nullptr;
}

QString& current()
{
    static auto* code = new QString(QStringLiteral("en"));
    return *code;
}

} // namespace

namespace app_strings {

QString currentLanguage() { return current(); }

// The code is not checked; with an unknown one tr answers in English.
void setCurrentLanguage(const QString& code) { current() = code; }

QString tr(const QString& key, const Params& params) { return trIn(current(), key, params); }

QString trIn(const QString& code, const QString& key, const Params& params)
{
    auto found = text(code, key);
    if (!found)
        found = text(QStringLiteral("en"), key);
    return applyParams(found.value_or(key), params);
}

QString applyParams(QString text, const Params& params)
{
    // With a = "{b}" and then b = "x", "{a}" ends as "x"; in the other order it ends as "{b}".
    for (const auto& [name, value] : params)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

const QStringList& languages()
{
    static const auto* list = new QStringList{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("ar")};
    return *list;
}

QStringList keys(const QString& code)
{
    const Table* t = tableFor(code);
    return t ? t->keys : QStringList();
}

std::optional<QString> text(const QString& code, const QString& key)
{
    const Table* t = tableFor(code);
    if (!t)
        return std::nullopt;
    const auto it = t->texts.constFind(key);
    if (it == t->texts.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace app_strings
