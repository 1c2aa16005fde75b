// CastRelay's reading of a renderer's request head.
#include "cast_relay.h"

#include "base/http_request_head.h"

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
    // The provider's own range, "bytes <first>-<last>/<total or *>"; absent is allowed, garbage is not.
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    bool read = true;
    auto number = [&read](const QString& digits) {
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        read = read && ok;
        return n;
    };
    qint64 first = -1, last = -1, total = -1;
    if (!contentRange.trimmed().isEmpty()) {
        const auto m = re.match(QString::fromLatin1(contentRange));
        if (!m.hasMatch())
            return std::nullopt;
        first = number(m.captured(1));
        last = number(m.captured(2));
        if (m.captured(3) != QLatin1String("*"))
            total = number(m.captured(3));
        if (!read || last < first || (total >= 0 && last >= total))
            return std::nullopt;
    }
    // What is sent: the provider's Content-Length, else the length of its range.
    qint64 length = -1;
    if (!contentLength.trimmed().isEmpty())
        length = number(QString::fromLatin1(contentLength.trimmed()));
    else if (first >= 0)
        length = last - first + 1;
    qint64 end = 0;
    if (!read || length < 1 || qAddOverflow(start, length - 1, &end))
        return std::nullopt;
    QByteArray size = "*";
    if (total >= 0) {
        if (total - shift <= end)
            return std::nullopt; // the shifted file would end before the part does
        size = QByteArray::number(total - shift);
    }
    return "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + size;
}
