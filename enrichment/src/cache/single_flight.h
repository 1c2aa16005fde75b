// One computation per key at a time: callers asking for a key already being computed wait for
// that result instead of asking the sources again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace enrich {

template <class Value>
class SingleFlight {
public:
    // compute() runs on the calling thread when no other caller is computing key; otherwise the
    // caller waits for that result until `until`, and gets none if it is not there by then.
    // shared (when given) tells whether the result came from another caller's computation.
    template <class Compute>
    std::optional<Value> run(const std::string& key, std::chrono::steady_clock::time_point until, Compute compute,
                             bool* shared = nullptr)
    {
        std::shared_ptr<Call> call;
        bool leader = false;
        {
            std::lock_guard lock(mutex_);
            auto& slot = calls_[key];
            if (!slot) {
                slot = std::make_shared<Call>();
                leader = true;
            }
            call = slot;
        }
        if (shared)
            *shared = !leader;
        if (leader) {
            std::optional<Value> value;
            try {
                value = compute();
            } catch (...) {
                finish(key, call, std::nullopt);
                throw;
            }
            finish(key, call, value);
            return value;
        }
        std::unique_lock lock(call->mutex);
        if (!call->done.wait_until(lock, until, [&] { return call->finished; }))
            return std::nullopt;
        return call->value;
    }

    size_t inFlight() const
    {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<Value> value;
    };

    void finish(const std::string& key, const std::shared_ptr<Call>& call, std::optional<Value> value)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.erase(key);
        }
        {
            std::lock_guard lock(call->mutex);
            call->value = std::move(value);
            call->finished = true;
        }
        call->done.notify_all();
    }

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Call>> calls_;
};

} // namespace enrich
