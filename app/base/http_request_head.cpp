/*
 * Breaks a raw request head into its request line and header lines once, so that lookups by name
 * scan only the stored lines.
 */
#include "http_request_head.h"

HttpRequestHead HttpRequestHead::parse(const QByteArray& head)
{
    HttpRequestHead out;
    const qsizetype end = head.indexOf("\r\n\r\n");
    // Splitting at "\n" alone leaves a "\r" at each line's end, which the trims below drop.
    const QList<QByteArray> lines = (end < 0 ? head : head.left(end)).split('\n');
    out.requestLine = lines.value(0).trimmed().split(' ');
    for (qsizetype i = 1; i < lines.size(); ++i)
        out.lines.append(lines.at(i).trimmed());
    return out;
}

QList<QByteArray> HttpRequestHead::values(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            out.append(line.mid(colon + 1).trimmed());
    }
    return out;
}
