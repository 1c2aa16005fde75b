#include "image_cache.h"

namespace {
struct CacheState {
    qint64 cap = ImageCache::kDefaultCapBytes;
};

CacheState& state()
{
    static auto* s = new CacheState;
    return *s;
}
} // namespace

void ImageCache::setCapBytes(qint64 bytes) { state().cap = qMax<qint64>(0, bytes); }

qint64 ImageCache::capBytes() { return state().cap; }

void ImageCache::clear() {}
