// What every fuzz target shares: the input as Qt types, splitting it into fields, and checks that
// stop the run like a sanitizer does.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz_input {

// The input without a copy, so a read past its end is a reported overflow.
inline QByteArrayView view(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QByteArray raw(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Up to `max` fields separated by `separator`; the last holds the rest of the input.
inline QList<QByteArrayView> fields(QByteArrayView input, char separator, qsizetype max)
{
    QList<QByteArrayView> out;
    while (out.size() + 1 < max) {
        const qsizetype at = input.indexOf(separator);
        if (at < 0)
            break;
        out.append(input.first(at));
        input = input.sliced(at + 1);
    }
    out.append(input);
    return out;
}

inline QString text(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

// A property of the parser that does not hold: reported and stopped, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qUtf8Printable(detail));
    std::abort();
}

inline void check(bool ok, const char* what, const QString& detail = {})
{
    if (!ok)
        fail(what, detail);
}

} // namespace fuzz_input
