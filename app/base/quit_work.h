// Work that must end before the process does (the history write of a player that closes): quitting
// waits for it.
#pragma once

#include <QCoroTask>

namespace async {

namespace quit_work {

// Starts `task` without waiting for it, as detached() does, and counts it until it ends.
void track(QCoro::Task<void>&& task);
int pending();
// Completes once nothing tracked is running (at once when nothing is).
QCoro::Task<void> drained();

} // namespace quit_work

} // namespace async
