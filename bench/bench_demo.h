// The demo catalogue's records as the catalogue database stores them, for the benchmarks.
#pragma once

#include "demo_catalogue.h"
#include "models/catalogue_records.h"

#include <QList>

inline QList<LiveStream> demoChannels(const DemoCatalogue& demo)
{
    QList<LiveStream> channels;
    for (int i = 0; i < demo.size().live; ++i) {
        LiveStream s;
        s.streamId = DemoCatalogue::liveId(i);
        s.rawName = demo.liveName(i);
        s.categoryId = QString::number(i % demo.liveCategoryCount() + 1);
        channels << s;
    }
    return channels;
}
