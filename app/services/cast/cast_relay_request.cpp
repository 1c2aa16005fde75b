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
    if (const auto m = rangeStart.match(QString::fromLatin1(r.range)); m.hasMatch())
        r.rangeStart = m.captured(1).toLongLong();
    return r;
}
