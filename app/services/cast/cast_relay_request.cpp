// CastRelay's reading of a renderer's request head.
#include "cast_relay.h"

#include "base/http_request_head.h"
#include "services/downloads/download_headers.h"

#include <QRegularExpression>

std::optional<CastRelay::Request> CastRelay::readRequest(const QByteArray& head)
{
    const HttpRequestHead h = HttpRequestHead::parse(head);
    const QList<QByteArray>& first = h.requestLine;
    if (first.size() != 3 || !first.at(1).startsWith('/'))
        return std::nullopt;
    Request r;
    r.method = first.at(0);
    r.http10 = first.at(2) == "HTTP/1.0";
    r.route = QString::fromUtf8(first.at(1).mid(1)).section(QLatin1Char('?'), 0, 0);
    for (const QByteArray& value : h.values("range")) {
        if (!value.isEmpty()) {
            r.range = value;
            break;
        }
    }
    static const QRegularExpression rangeStart(QStringLiteral("^bytes=(\\d+)-"));
    if (const auto m = rangeStart.match(QString::fromLatin1(r.range)); m.hasMatch()) {
        // Read as 0, it would serve the first bytes for ones the renderer never asked for.
        bool ok = false;
        r.rangeStart = m.captured(1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return r;
}

std::optional<qint64> CastRelay::sourceStart(const Request& request, qint64 shift)
{
    qint64 at = 0;
    if (qAddOverflow(request.rangeStart, shift, &at))
        return std::nullopt;
    return at;
}

std::optional<QByteArray> CastRelay::answerRange(qint64 start, qint64 shift, const QByteArray& contentLength,
                                                 const QByteArray& contentRange)
{
    // The provider's own range, read as a download reads it; absent is allowed, garbage is not.
    std::optional<download_headers::ContentRange> part;
    if (!contentRange.trimmed().isEmpty()) {
        part = download_headers::contentRange(contentRange);
        if (!part || part->first < 0)
            return std::nullopt;
    }
    // What is sent: the provider's Content-Length, else the length of its range.
    qint64 length = -1;
    if (!contentLength.trimmed().isEmpty()) {
        bool ok = false;
        length = contentLength.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    } else if (part && qAddOverflow(part->last - part->first, qint64(1), &length)) {
        return std::nullopt;
    }
    qint64 end = 0;
    if (length < 1 || qAddOverflow(start, length - 1, &end))
        return std::nullopt;
    QByteArray size = "*";
    if (part && part->size >= 0) {
        if (part->size - shift <= end)
            return std::nullopt; // the shifted file would end before the part does
        size = QByteArray::number(part->size - shift);
    }
    return "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + size;
}

std::optional<qint64> CastRelay::lengthOf(const QByteArray& contentLength)
{
    bool ok = false;
    const qint64 n = contentLength.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? std::optional(n) : std::nullopt;
}

std::optional<QByteArray> CastRelay::placeOf(qint64 from, const QByteArray& contentRange,
                                             const QByteArray& contentLength, std::optional<qint64> total)
{
    if (const auto part = download_headers::contentRange(contentRange); part && part->first >= 0)
        return part->first == from ? std::optional(contentRange) : std::nullopt; // not the bytes asked for
    const auto length = lengthOf(contentLength);
    qint64 end = 0;
    if (!total || !length || *length < 1 || qAddOverflow(from, *length, &end) || end != *total)
        return std::nullopt;
    return "bytes " + QByteArray::number(from) + '-' + QByteArray::number(end - 1) + '/' + QByteArray::number(end);
}

bool CastRelay::runsToEnd(const QByteArray& contentRange, std::optional<qint64> total)
{
    const auto part = download_headers::contentRange(contentRange);
    if (!part || part->first < 0)
        return false;
    const qint64 size = part->size >= 0 ? part->size : total.value_or(-1);
    return size < 0 || part->last == size - 1; // a stream of no known length cannot be checked
}
