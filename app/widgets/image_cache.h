// The decoded-image cache: images kept by key, least recently used dropped past a byte cap.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

class ImageCache {
public:
    static constexpr qint64 kDefaultCapBytes = 48LL * 1024 * 1024;

    // Lowering the cap drops images at once until the rest fits.
    static void setCapBytes(qint64 bytes);
    static qint64 capBytes();
    static qint64 usedBytes();
    static int count();
    // Drops every cached image; images on screen keep their own copy until they go.
    static void clear();

    static std::optional<QImage> find(const QString& key);
    // An image larger than the whole cap is not kept.
    static void insert(const QString& key, const QImage& image);
};
