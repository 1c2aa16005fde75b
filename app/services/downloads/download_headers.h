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

// The whole file's size by an answer's head: the Content-Range size when it gives one, else the
// Content-Length plus the bytes on disk it resumes after; 0 when unknown. A sum past 64 bits
// stays at the largest number, which no storage limit allows.
qint64 fileTotal(const QByteArray& contentLength, const std::optional<ContentRange>& range, qint64 resumedFrom);

// A web page, JSON or XML answer where a video was asked for.
bool isNonMediaContentType(const QString& type);

} // namespace download_headers
