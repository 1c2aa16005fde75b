/*
 * Matches channels against a search text by folding both the same way, so that case and dashes
 * make no difference, and keeps the folded keys so that a keystroke only compares.
 */
#include "live_search.h"

namespace live_search {

QString fold(const QString& text)
{
    QString out = catalog_text::lower(text);
    out.replace(QLatin1Char('-'), QLatin1Char(' '));
    return out;
}

// With an empty cleaner both forms come from the raw name.
Key keyFor(const LiveStream& channel, const catalog_text::Cleaner& clean)
{
    return {fold(channel.rawName), fold(clean ? clean(channel.rawName) : channel.rawName)};
}

Query queryFor(const QString& text, const catalog_text::Cleaner& clean)
{
    return {fold(text), fold(clean ? clean(text) : text)};
}

bool matches(const Key& key, const Query& query)
{
    return key.raw.contains(query.plain) || key.clean.contains(query.plain) || key.clean.contains(query.clean);
}

void KeyCache::reset()
{
    keys_.clear();
    clean_ = {};
}

const catalog_text::Cleaner& KeyCache::cleaner()
{
    if (!clean_)
        clean_ = catalog_text::currentCleaner();
    return clean_;
}

// Works by count alone: with 3 keys and 5 channels it makes keys 3 and 4. A replaced list
// therefore needs reset() first, and a removed channel needs removeAt() with its index.
const std::vector<Key>& KeyCache::upTo(const QList<LiveStream>& channels)
{
    if (qsizetype(keys_.size()) < channels.size()) {
        const catalog_text::Cleaner& clean = cleaner();
        keys_.reserve(size_t(channels.size()));
        for (qsizetype i = qsizetype(keys_.size()); i < channels.size(); ++i)
            keys_.push_back(keyFor(channels.at(i), clean));
    }
    return keys_;
}

void KeyCache::removeAt(qsizetype index)
{
    if (index >= 0 && index < size())
        keys_.erase(keys_.begin() + index);
}

} // namespace live_search
