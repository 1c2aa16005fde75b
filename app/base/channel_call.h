// co_await a call on a method channel.
#pragma once

#include "method_channel.h"

#include <coroutine>
#include <memory>

namespace async {

// Awaiter for one method call: nothing is sent until it is awaited, and the reply is moved out at
// the end, so await it only once.
struct ChannelCall {
    quendal::embedding::MethodChannel* channel;
    QString method;
    QVariant args;
    std::shared_ptr<quendal::embedding::MethodResult> result = std::make_shared<quendal::embedding::MethodResult>();

    // A null channel skips suspension, so invokeMethod() is not reached and await_resume() answers
    // with an error result instead.
    bool await_ready() const noexcept { return channel == nullptr; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto slot = result;
        channel->invokeMethod(method, args, [slot, h](quendal::embedding::MethodResult r) {
            *slot = std::move(r);
            // Must follow the store above: the resumed coroutine reads the slot straight away in
            // await_resume().
            h.resume();
        });
    }
    quendal::embedding::MethodResult await_resume()
    {
        if (!channel)
            return quendal::embedding::MethodResult::error(QStringLiteral("channel-error"),
                                                           QStringLiteral("no channel"));
        return std::move(*result);
    }
};

inline ChannelCall call(quendal::embedding::MethodChannel* channel, QString method, QVariant args = {})
{
    return ChannelCall{channel, std::move(method), std::move(args)};
}

} // namespace async
