// The browsers' in-memory name search: keys made once per list, matched per keystroke.
#pragma once

#include "catalog_text.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace name_search {

// A name's two search forms: the name and its cleaned form, each lower-cased with dashes as
// blanks.
struct Key {
    QString raw;
    QString clean;
};

// What one search text is compared with: the text itself and its cleaned form, folded alike.
struct Query {
    QString plain;
    QString clean;
};

// Lower case without Latin accents (search_fold), "-" to " ": "cinema" finds "Cinéma" here as in
// the catalogue's search. Other scripts are left as they are.
QString fold(const QString& text);
Key keyFor(const QString& name, const catalog_text::Cleaner& clean);
Query queryFor(const QString& text, const catalog_text::Cleaner& clean);
bool matches(const Key& key, const Query& query);

// Keys for every item of one list, extended as the list grows; the cleaner in force when the
// list was set is used for all of it.
class KeyCache {
public:
    void reset();
    // Starts making the keys of items[size()..] on pool threads when there are enough of them to
    // be felt, so the first keystroke after a whole catalogue shows finds them made.
    template <class T, class NameOf>
    void prepare(const QList<T>& items, NameOf nameOf)
    {
        if (aheadRunning())
            return; // the rest waits for the next call, or for the keystroke
        settle();
        if (items.size() - size() >= kAhead)
            startAhead(namesFrom(items, nameOf));
    }
    // Makes keys for items[size()..], each of the name `nameOf` gives, and answers the whole set.
    template <class T, class NameOf>
    const std::vector<Key>& upTo(const QList<T>& items, NameOf nameOf)
    {
        settle();
        if (size() < items.size())
            append(namesFrom(items, nameOf));
        return keys_;
    }
    void removeAt(qsizetype index);
    qsizetype size() const { return qsizetype(keys_.size()); }
    const catalog_text::Cleaner& cleaner();

private:
    static constexpr qsizetype kAhead = 4096;

    template <class T, class NameOf>
    QStringList namesFrom(const QList<T>& items, NameOf nameOf) const
    {
        QStringList names;
        names.reserve(items.size() - size());
        for (qsizetype i = size(); i < items.size(); ++i)
            names.append(std::invoke(nameOf, items.at(i)));
        return names;
    }
    void append(const QStringList& names);
    void startAhead(QStringList names);
    bool aheadRunning() const;
    void settle(); // takes the keys made ahead, waiting for them if need be

    std::vector<Key> keys_;
    catalog_text::Cleaner clean_;
    struct Ahead;
    std::shared_ptr<Ahead> ahead_;
};

} // namespace name_search
