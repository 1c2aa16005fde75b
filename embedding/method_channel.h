// A named channel of asynchronous method calls between the shell and the app library.
#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace quendal::embedding {

// One answer of a channel call: a value, an error, or "not implemented".
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant v) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodResult error(QString code, QString message = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
    bool ok() const { return kind == Kind::Success; }
};

using MethodReply = std::function<void(MethodResult)>;
using MethodHandler = std::function<void(const QString& method, const QVariant& args, MethodReply reply)>;

// Calls are always answered on a later turn of the event loop, never inside invokeMethod, so a
// caller sees the same ordering whether the other side answers at once or after a wait.
class MethodChannel {
public:
    explicit MethodChannel(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }
    void setHandler(MethodHandler handler) { handler_ = std::move(handler); }
    bool hasHandler() const { return bool(handler_); }

    void invokeMethod(const QString& method, const QVariant& args, MethodReply reply) const
    {
        auto handler = handler_;
        auto once = std::make_shared<MethodReply>(std::move(reply));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handler, method, args, once]() {
                auto answer = [once](MethodResult r) {
                    if (*once) {
                        auto f = std::move(*once);
                        *once = nullptr;
                        f(std::move(r));
                    }
                };
                if (!handler) {
                    answer(MethodResult::error(QStringLiteral("channel-error"),
                                               QStringLiteral("no handler on the other side")));
                    return;
                }
                handler(method, args, answer);
            },
            Qt::QueuedConnection);
    }

private:
    QString name_;
    MethodHandler handler_;
};

// The shell owns the channels; both sides look them up by name.
class ChannelRegistry {
public:
    MethodChannel* channel(const QString& name)
    {
        auto& slot = channels_[name];
        if (!slot)
            slot = std::make_shared<MethodChannel>(name);
        return slot.get();
    }

private:
    QHash<QString, std::shared_ptr<MethodChannel>> channels_;
};

} // namespace quendal::embedding
