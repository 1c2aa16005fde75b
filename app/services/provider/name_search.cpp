#include "name_search.h"

namespace name_search {

QString fold(const QString& text)
{
    QString out = catalog_text::lower(text);
    out.replace(QLatin1Char('-'), QLatin1Char(' '));
    return out;
}

Key keyFor(const QString& name, const catalog_text::Cleaner& clean)
{
    return {fold(name), fold(clean ? clean(name) : name)};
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

void KeyCache::removeAt(qsizetype index)
{
    if (index >= 0 && index < size())
        keys_.erase(keys_.begin() + index);
}

} // namespace name_search
