// Whether a body of unknown length that ended was the whole file.
#include "download_headers.h"
#include "download_jobs.h"

#include "base/http_client.h"

namespace download_jobs {

namespace {

HttpRequest probe(const Job& job, QByteArray method, QByteArray range, QObject* owner)
{
    HttpRequest r;
    r.url = QUrl(job.url);
    r.method = std::move(method);
    if (!range.isEmpty())
        r.headers.append({QByteArray("Range"), range});
    r.headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")}); // the bytes as stored
    r.deadline = headLimit();
    r.owner = owner;
    return r;
}

} // namespace

// The range question comes first because it can settle the matter by itself. Any answer other than
// 416 or 206, such as a 200 from a server that ignores ranges, or no status at all, falls through
// to the HEAD request, which confirms only an exact length.
QCoro::Task<bool> endConfirmed(const Job& job, qint64 written, bool askRange, QObject* owner)
{
    if (askRange) {
        int status = 0;
        std::optional<download_headers::ContentRange> range;
        // Offsets count from 0, so with 1000 bytes written "bytes=1000-" asks for the first byte
        // not yet kept.
        co_await HttpClient::stream(
            probe(job, "GET", "bytes=" + QByteArray::number(written) + '-', owner),
            [&](const HttpResponse& head) {
                status = head.status;
                range = download_headers::contentRange(head.header("content-range"));
                return false; // the head says it all
            },
            [](const HttpResponse&, const QByteArray&) { return false; });
        if (status == 416)
            co_return !range || range->size < 0 || range->size == written;
        if (status == 206)
            co_return false; // there are bytes after the ones kept
    }
    const HttpResponse r = co_await HttpClient::send(probe(job, "HEAD", {}, owner));
    // With no range and nothing resumed this is the plain Content-Length, 0 when unknown.
    const qint64 length = download_headers::fileTotal(r.header("content-length"), std::nullopt, 0);
    log(QStringLiteral("id=%1 HEAD: %2, length %3")
            .arg(job.id, r.ok() ? QStringLiteral("HTTP %1").arg(r.status) : r.errorText)
            .arg(length >= 1 ? QString::number(length) : QStringLiteral("unknown")));
    co_return r.ok() && r.status >= 200 && r.status <= 299 && length == written;
}

} // namespace download_jobs
