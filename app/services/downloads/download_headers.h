// What a download reads from an answer's head: its byte range, its length and whether it is a
// video at all.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace download_headers {

// "bytes <first>-<last>/<size>" (size "*" when unknown), or "bytes */<size>" of a 416; -1 for
// what the value leaves out.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 size = -1;
};

// None when the value is of neither form, or names a range no file can have (a number past 64
// bits, the last byte before the first, or past the size).
std::optional<ContentRange> contentRange(const QByteArray& value);

// The Content-Length value; 0 when absent, negative or unreadable.
qint64 contentLength(const QByteArray& value);

// A web page, JSON or XML answer where a video was asked for.
bool isNonMediaContentType(const QString& type);

} // namespace download_headers
