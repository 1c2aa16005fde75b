// The head of an HTTP request as our small servers read it, up to the blank line.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

struct HttpRequestHead {
    QList<QByteArray> requestLine; // the first line, trimmed, split at each blank
    QList<QByteArray> lines;       // the header lines, trimmed, in order

    static HttpRequestHead parse(const QByteArray& head);
    // The values of every header of that name (any case), trimmed, in order.
    QList<QByteArray> values(QByteArrayView name) const;
};
