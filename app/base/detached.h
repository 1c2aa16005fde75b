// Starting a task without waiting for it: an error escaping it is logged, never lost.
#pragma once

#include "app_log.h"
#include "base/log_tags.h"

#include <QCoroTask>

#include <exception>

namespace async {

// Awaits the task; an error escaping it is logged, never rethrown.
template <typename T>
QCoro::Task<> logged(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        AppLog::crash(log_tag::kUncaught, QString::fromUtf8(e.what()));
    } catch (...) {
        AppLog::crash(log_tag::kUncaught, QStringLiteral("unknown error"));
    }
}

template <typename T>
void detached(QCoro::Task<T>&& task)
{
    logged(std::move(task)); // the task keeps its own frame alive until it ends
}

} // namespace async
