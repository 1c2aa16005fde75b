/*
 * Keeps decoded images in a list ordered by last use, with a hash from key to list position, so
 * that lookup and removal need no walk through the list. List, hash and byte total must change
 * together. Nothing here locks, so callers must share one thread.
 */
#include "image_cache.h"

#include <QHash>

#include <list>

namespace {

struct Entry {
    QString key;
    QImage image;
    qint64 bytes;
};

struct State {
    qint64 cap = ImageCache::kDefaultCapBytes;
    qint64 used = 0;
    std::list<Entry> lru; // most recently used first
    QHash<QString, std::list<Entry>::iterator> index;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

void trimTo(State& s, qint64 limit)
{
    while (s.used > limit && !s.lru.empty()) {
        s.used -= s.lru.back().bytes;
        s.index.remove(s.lru.back().key);
        s.lru.pop_back();
    }
}

} // namespace

void ImageCache::setCapBytes(qint64 bytes)
{
    auto& s = state();
    s.cap = std::max<qint64>(0, bytes);
    trimTo(s, s.cap);
}

qint64 ImageCache::capBytes() { return state().cap; }
qint64 ImageCache::usedBytes() { return state().used; }
int ImageCache::count() { return int(state().lru.size()); }

void ImageCache::clear()
{
    auto& s = state();
    s.lru.clear();
    s.index.clear();
    s.used = 0;
}

std::optional<QImage> ImageCache::find(const QString& key)
{
    auto& s = state();
    const auto it = s.index.constFind(key);
    if (it == s.index.constEnd())
        return std::nullopt;
    // Moving the node leaves its iterator valid, so the index needs no update.
    s.lru.splice(s.lru.begin(), s.lru, *it);
    return (*it)->image;
}

void ImageCache::insert(const QString& key, const QImage& image)
{
    auto& s = state();
    // The old image goes even when the new one is then refused, so the key cannot return an
    // outdated picture.
    if (const auto it = s.index.constFind(key); it != s.index.constEnd()) {
        s.used -= (*it)->bytes;
        s.lru.erase(*it);
        s.index.erase(it);
    }
    const qint64 bytes = image.sizeInBytes();
    if (image.isNull() || bytes > s.cap)
        return;
    // With a cap of 100 and 80 used, a 30-byte image first trims the rest to 70.
    trimTo(s, s.cap - bytes);
    s.lru.push_front({key, image, bytes});
    s.index.insert(key, s.lru.begin());
    s.used += bytes;
}
