// The content-language filter over catalogue lists, by the name each record is judged by.
#pragma once

#include "models/catalogue_records.h"
#include "services/provider/catalog_text.h"
#include "services/provider/content_lang_filter.h"

#include <QList>

namespace catalogue_filter {

inline const QString& filterName(const LiveStream& s) { return s.rawName; }
inline const QString& filterName(const VodStream& s) { return s.name; }
inline const QString& filterName(const SeriesInfo& s) { return s.name; }

// A new list of the items the filter keeps now, in order (the mode is read at every call).
template <class T>
QList<T> keptByLanguage(const QList<T>& all)
{
    QList<T> out;
    out.reserve(all.size());
    for (const T& item : all)
        if (ContentLangFilter::keep(filterName(item)))
            out.append(item);
    return out;
}

// The same for a filter taken earlier (catalog_text::currentKeep), so it can run off the UI thread;
// an empty filter keeps everything.
template <class T>
QList<T> keptBy(const QList<T>& all, const catalog_text::Keep& keep)
{
    if (!keep)
        return all;
    QList<T> out;
    out.reserve(all.size());
    for (const T& item : all)
        if (keep(filterName(item)))
            out.append(item);
    return out;
}

} // namespace catalogue_filter
