// The browsers' in-memory name search: keys made once per list, matched per keystroke.
#pragma once

#include "catalog_text.h"

#include <QList>
#include <QString>

#include <functional>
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

QString fold(const QString& text); // lower case, "-" to " "
Key keyFor(const QString& name, const catalog_text::Cleaner& clean);
Query queryFor(const QString& text, const catalog_text::Cleaner& clean);
bool matches(const Key& key, const Query& query);

// Keys for every item of one list, extended as the list grows; the cleaner in force when the
// list was set is used for all of it.
class KeyCache {
public:
    void reset();
    // Makes keys for items[size()..], each of the name `nameOf` gives, and answers the whole set.
    template <class T, class NameOf>
    const std::vector<Key>& upTo(const QList<T>& items, NameOf nameOf)
    {
        if (qsizetype(keys_.size()) < items.size()) {
            const catalog_text::Cleaner& clean = cleaner();
            keys_.reserve(size_t(items.size()));
            for (qsizetype i = qsizetype(keys_.size()); i < items.size(); ++i)
                keys_.push_back(keyFor(std::invoke(nameOf, items.at(i)), clean));
        }
        return keys_;
    }
    void removeAt(qsizetype index);
    qsizetype size() const { return qsizetype(keys_.size()); }
    const catalog_text::Cleaner& cleaner();

private:
    std::vector<Key> keys_;
    catalog_text::Cleaner clean_;
};

} // namespace name_search
