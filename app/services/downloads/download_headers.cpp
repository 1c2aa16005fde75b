/*
 * Turns header text into numbers a transfer can count with, and tells page-like content types from
 * media. A malformed range is dropped whole while a bad length becomes 0, and the file total
 * prefers the range's size over the length.
 */
#include "download_headers.h"

#include <QRegularExpression>

#include <limits>

namespace download_headers {

std::optional<ContentRange> contentRange(const QByteArray& value)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return std::nullopt;
    // An unreadable number would otherwise read as 0: bytes from elsewhere taken for the first ones.
    bool ok = true;
    // Failures add up in ok, which is never set back to true, so one unreadable number rejects the
    // whole value.
    auto number = [&ok](const QString& digits) {
        bool read = false;
        const qint64 n = digits.toLongLong(&read);
        ok = ok && read;
        return n;
    };
    ContentRange r;
    if (m.capturedLength(1) > 0) {
        r.first = number(m.captured(1));
        r.last = number(m.captured(2));
    }
    if (m.captured(3) != QLatin1String("*"))
        r.size = number(m.captured(3));
    // The last byte is counted from 0: "bytes 0-99/100" passes and "bytes 0-100/100" does not. The
    // "*" form keeps -1 in both ends and passes these tests.
    if (!ok || r.last < r.first || (r.size >= 0 && r.last >= r.size))
        return std::nullopt;
    return r;
}

qint64 contentLength(const QByteArray& value)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : 0;
}

qint64 fileTotal(const QByteArray& contentLength, const std::optional<ContentRange>& range, qint64 resumedFrom)
{
    if (range && range->size > 0)
        return range->size;
    qint64 total = 0;
    // A resumed answer's length covers only the remaining part: 600 more after 400 on disk makes
    // 1000.
    if (qAddOverflow(download_headers::contentLength(contentLength), resumedFrom, &total))
        return std::numeric_limits<qint64>::max();
    return total;
}

bool isNonMediaContentType(const QString& type)
{
    const QString t = type.toLower();
    // Searched for inside the text because parameters may follow, as in "text/html;
    // charset=utf-8".
    return t.contains(QLatin1String("text/html")) || t.contains(QLatin1String("application/json")) ||
           t.contains(QLatin1String("text/plain")) || t.contains(QLatin1String("application/xml")) ||
           t.contains(QLatin1String("text/xml"));
}

} // namespace download_headers
