// The order in which the guide asks for the rows' short guides: rows in view first, then the rest.
#pragma once

#include <optional>
#include <vector>

// Each row is handed out once. Rows within `margin` of the visible range go first, top down;
// when none is left there, the rest follow in row order.
class EpgFetchQueue {
public:
    explicit EpgFetchQueue(int rows = 0, int margin = 10);

    void reset(int rows);
    // The rows on screen, first to last inclusive (last < first: nothing on screen yet).
    void setViewport(int first, int last);
    std::optional<int> next();
    int remaining() const { return remaining_; }

private:
    std::optional<int> take(int row);

    std::vector<bool> taken_;
    int margin_;
    int first_ = 0, last_ = -1;
    int cursor_ = 0; // every row before it has been handed out
    int remaining_ = 0;
};
