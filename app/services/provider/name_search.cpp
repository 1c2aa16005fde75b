/*
 * Turns names into folded search keys and looks for a query in them by substring, while the cache
 * keeps one key per list item, in list order. append makes keys while its caller waits; a build
 * started ahead runs on a pool thread and stays in ahead_ until settle joins its keys to keys_.
 * One cleaner serves the cache until reset, so keys made at different times stay comparable.
 */
#include "name_search.h"

#include "base/read_in_parts.h"
#include "services/db/search_fold.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <thread>

namespace name_search {

QString fold(const QString& text)
{
    QString out = search_fold::fold(text); // accent-blind, as the catalogue's search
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

// Any one of the three tests is enough. An empty search text is contained in every key, so it
// matches the whole list.
bool matches(const Key& key, const Query& query)
{
    return key.raw.contains(query.plain) || key.clean.contains(query.plain) || key.clean.contains(query.clean);
}

namespace {

struct Made {
    std::vector<Key> keys;
    std::exception_ptr error;
};

// One part below a few thousand names, where threads cost more than they save; else up to 8.
size_t partsFor(size_t count)
{
    // 10,000 names give 10,000 / 4096 = 2 parts. The clamp below also turns a hardware_concurrency
    // of 0 into one thread.
    constexpr size_t kPerPart = 4096;
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<size_t>(count / kPerPart, 1, threads);
}

std::vector<Key> make(const QStringList& names, const catalog_text::Cleaner& clean)
{
    std::vector<Key> keys(size_t(names.size()));
    const size_t parts = partsFor(keys.size());
    const size_t step = (keys.size() + parts - 1) / parts;
    // Each part writes its own range of slots, so no lock is needed, but the cleaner must bear
    // concurrent calls.
    read_in_parts::runEach(parts, [&](size_t part) {
        const size_t end = std::min(keys.size(), (part + 1) * step);
        for (size_t i = part * step; i < end; ++i)
            keys[i] = keyFor(names.at(qsizetype(i)), clean);
    });
    return keys;
}

} // namespace

struct KeyCache::Ahead {
    QFuture<Made> made;
};

void KeyCache::reset()
{
    ahead_.reset(); // a build still running ends on its own; its keys are dropped
    keys_.clear();
    clean_ = {};
}

const catalog_text::Cleaner& KeyCache::cleaner()
{
    if (!clean_)
        clean_ = catalog_text::currentCleaner();
    return clean_;
}

void KeyCache::append(const QStringList& names)
{
    std::vector<Key> more = make(names, cleaner());
    keys_.insert(keys_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void KeyCache::startAhead(QStringList names)
{
    ahead_ = std::make_shared<Ahead>();
    // The task owns its names and cleaner and touches no member, so the cache may be reset
    // meanwhile.
    ahead_->made = QtConcurrent::run([names = std::move(names), clean = cleaner()] {
        try {
            return Made{make(names, clean), {}};
        } catch (...) {
            return Made{{}, std::current_exception()};
        }
    });
}

bool KeyCache::aheadRunning() const { return ahead_ && !ahead_->made.isFinished(); }

void KeyCache::settle()
{
    if (!ahead_)
        return;
    Made made = ahead_->made.result();
    ahead_.reset();
    // A cleaner that failed off the UI thread fails again here, on the keystroke, as it always did.
    if (!made.error)
        keys_.insert(keys_.end(), std::make_move_iterator(made.keys.begin()), std::make_move_iterator(made.keys.end()));
}

void KeyCache::removeAt(qsizetype index)
{
    // The key at this index may still be in the build ahead; joining it first keeps keys and items
    // aligned.
    settle();
    if (index >= 0 && index < size())
        keys_.erase(keys_.begin() + index);
}

} // namespace name_search
