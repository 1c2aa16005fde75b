// The decoded-image cache behind network images: its byte cap, and dropping everything on demand.
#pragma once

#include <QtGlobal>

// The network image loader keeps its decoded images within capBytes() and forgets them on clear().
// Until that loader lands, this holds the cap and clear() has nothing to drop.
class ImageCache {
public:
    static constexpr qint64 kDefaultCapBytes = 48ll * 1024 * 1024;

    static void setCapBytes(qint64 bytes);
    static qint64 capBytes();
    static void clear(); // every decoded image, live ones included
};
