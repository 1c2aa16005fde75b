// The Live browser's in-memory channel search: keys made once per list, matched per keystroke.
#pragma once

#include "models/catalogue_records.h"
#include "services/provider/catalog_text.h"

#include <QString>

#include <vector>

namespace live_search {

// A channel's two search forms: the raw name and its cleaned form, each lower-cased with
// dashes as blanks.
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
Key keyFor(const LiveStream& channel, const catalog_text::Cleaner& clean);
Query queryFor(const QString& text, const catalog_text::Cleaner& clean);
bool matches(const Key& key, const Query& query);

// Keys for every channel of one list, extended as the list grows; the cleaner in force when the
// list was set is used for all of it.
class KeyCache {
public:
    void reset();
    // Makes keys for channels[size()..] and answers the whole set.
    const std::vector<Key>& upTo(const QList<LiveStream>& channels);
    void removeAt(qsizetype index);
    qsizetype size() const { return qsizetype(keys_.size()); }
    const catalog_text::Cleaner& cleaner();

private:
    std::vector<Key> keys_;
    catalog_text::Cleaner clean_;
};

} // namespace live_search
