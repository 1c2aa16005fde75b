// The outcome of reading one record from outside data: the record, or a text saying what was wrong.
#pragma once

#include <QString>

#include <optional>
#include <utility>

template <class T>
class ReadResult {
public:
    static ReadResult success(T value)
    {
        ReadResult r;
        r.value_.emplace(std::move(value));
        return r;
    }
    static ReadResult failure(QString error)
    {
        ReadResult r;
        r.error_ = std::move(error);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only on a successful read.
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }

    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

    // Empty on success; otherwise names the record kind and the field, e.g.
    // `LiveStream: "stream_id" must be an integer, not a string`.
    const QString& error() const { return error_; }

private:
    ReadResult() = default;
    std::optional<T> value_;
    QString error_;
};
