/*
 * Hands out row numbers one at a time, preferring those near the viewport, with taken_ recording
 * what is gone. take() needs a valid, untaken row, which next() ensures.
 */
#include "epg_fetch_queue.h"

#include <algorithm>

EpgFetchQueue::EpgFetchQueue(int rows, int margin) : margin_(margin) { reset(rows); }

void EpgFetchQueue::reset(int rows)
{
    taken_.assign(std::size_t(std::max(0, rows)), false);
    remaining_ = int(taken_.size());
    cursor_ = 0;
}

void EpgFetchQueue::setViewport(int first, int last)
{
    first_ = first;
    last_ = last;
}

std::optional<int> EpgFetchQueue::take(int row)
{
    taken_[std::size_t(row)] = true;
    --remaining_;
    return row;
}

std::optional<int> EpgFetchQueue::next()
{
    if (remaining_ == 0)
        return std::nullopt;
    const int rows = int(taken_.size());
    if (last_ >= first_) {
        // With rows 20 to 30 of 100 in view and margin 10, this spans 10 to 40; rows before
        // cursor_ are already taken.
        const int from = std::max({0, first_ - margin_, cursor_});
        const int to = std::min(rows - 1, last_ + margin_);
        for (int row = from; row <= to; ++row)
            if (!taken_[std::size_t(row)])
                return take(row);
    }
    while (cursor_ < rows && taken_[std::size_t(cursor_)])
        ++cursor_;
    return cursor_ < rows ? take(cursor_) : std::nullopt;
}
