// CastRelay's MPEG-TS side: the total size of a source, its first PCR and the byte offset of a time.
#include "cast_relay.h"

#include "base/app_log.h"
#include "base/http_client.h"
#include "base/log_tags.h"

#include <cmath>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Each PCR probe reads this many bytes, and the calibration keeps its probes at least this far
// from the end of the file.
constexpr qint64 kWindow = 512 * 1024;
// The size of an MPEG-TS packet in bytes; each one starts with the sync byte 0x47.
constexpr int kPacket = 188;

// The first bytes of a ranged GET, at most `limit`: a server that ignores the range is cut short.
QCoro::Task<HttpResponse> fetchHead(QString url, QByteArray range, std::chrono::milliseconds deadline, qint64 limit,
                                    QByteArray* body)
{
    HttpRequest req;
    req.url = QUrl(url);
    req.headers = {{"Range", range}, {"Accept-Encoding", CastRelay::kIdentity}};
    req.deadline = deadline;
    HttpResponse r =
        co_await HttpClient::stream(std::move(req), [body, limit](const HttpResponse&, const QByteArray& chunk) {
            // Without a body to fill, the first chunk already ends the transfer, so a caller after
            // the headers alone downloads next to nothing.
            if (!body)
                return false;
            // The last chunk is trimmed to what still fits, so the body never grows past the
            // limit; returning false once it is full stops the transfer.
            body->append(chunk.left(limit - body->size()));
            return body->size() < limit;
        });
    co_return r;
}

// HTTP ranges include their last byte, so start 0 asks for bytes=0-524287. Failures are thrown,
// and resolveTsOffset turns them into an empty result.
QCoro::Task<QByteArray> fetchWindow(QString url, qint64 start)
{
    QByteArray body;
    const QByteArray range = "bytes=" + QByteArray::number(start) + '-' + QByteArray::number(start + kWindow - 1);
    const HttpResponse r = co_await fetchHead(url, range, 30s, kWindow, &body);
    // Ending the transfer from the callback is reported as Aborted, so that error counts as
    // success once the window is full.
    const bool cutShort = r.error == HttpResponse::Error::Aborted && body.size() >= kWindow;
    if (!r.ok() && !cutShort)
        throw std::runtime_error(r.errorText.toStdString());
    co_return body;
}

} // namespace

// Asks for one byte only, because the Content-Range of the answer carries the whole size.
QCoro::Task<std::optional<qint64>> CastRelay::probeTotal(QString url)
{
    const HttpResponse r = co_await fetchHead(url, "bytes=0-0", 10s, 0, nullptr);
    if (r.status == 0)
        co_return std::nullopt;
    co_return totalOf(r.header("content-range"));
}

// "bytes 0-0/1000" gives 1000. An unknown size written as "*", a negative number or a header
// without a slash gives nothing.
std::optional<qint64> CastRelay::totalOf(const QByteArray& contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok && total >= 0 ? std::optional<qint64>(total) : std::nullopt;
}

std::optional<double> CastRelay::firstPcrSeconds(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 n = bytes.size();
    qint64 sync = -1;
    for (qint64 off = 0; off < kPacket; ++off) {
        // A lone 0x47 may be payload, so three of them a packet apart are required. The length
        // test comes first and keeps the third read inside the buffer.
        if (n > off + 2 * kPacket && b[off] == 0x47 && b[off + kPacket] == 0x47 && b[off + 2 * kPacket] == 0x47) {
            sync = off;
            break;
        }
    }
    if (sync < 0)
        return std::nullopt;
    for (qint64 p = sync; p + kPacket <= n && b[p] == 0x47; p += kPacket) {
        // Values 2 and 3 mean that an adaptation field is present. Its length is the next byte,
        // and bit 0x10 of the byte after that marks a PCR.
        const int control = (b[p + 3] >> 4) & 3;
        // A PCR takes the six bytes after the flags: a shorter adaptation field has none.
        if ((control == 2 || control == 3) && b[p + 4] >= 7 && (b[p + 5] & 0x10)) {
            // The 33-bit base counts at 90 kHz and is spread over five bytes, the last giving only
            // its top bit. Bytes 00 00 AF C8 00 give 89600 + 400 = 90000, which is 1 second. The
            // finer extension is left out.
            const quint64 base = quint64(b[p + 6]) << 25 | quint64(b[p + 7]) << 17 | quint64(b[p + 8]) << 9 |
                                 quint64(b[p + 9]) << 1 | quint64(b[p + 10]) >> 7;
            return double(base) / 90000.0;
        }
    }
    return std::nullopt;
}

// Guesses the offset from the average byte rate, then corrects it by the PCR found there. An
// unknown size, a missing first PCR or a failed fetch gives nothing.
QCoro::Task<std::optional<qint64>> CastRelay::resolveTsOffset(QString url, double durationSec, double targetSec)
{
    try {
        const auto total = co_await probeTotal(url);
        if (!total || *total <= 0)
            co_return std::nullopt;
        const auto first = firstPcrSeconds(co_await fetchWindow(url, 0));
        if (!first)
            co_return std::nullopt;
        const qint64 tail = *total - kWindow;
        double d = durationSec;
        // Without a given duration, the span between the first PCR and one in the last window
        // stands in for it. A span of zero or less would break the divisions below.
        if (d <= 0) {
            const auto last = tail > 0 ? firstPcrSeconds(co_await fetchWindow(url, tail)) : std::nullopt;
            if (!last || *last <= *first)
                co_return std::nullopt;
            d = *last - *first;
            AppLog::d(log_tag::kRelay, QStringLiteral("TS duration measured from PCR: %1s").arg(std::lround(d)));
        }
        // With 1,000,000,000 bytes, 1000 s and a target of 100 s, this is 100,000,000, which
        // becomes 99,999,832 on a packet boundary. If the PCR there reads 110 s, the error of -10
        // s moves the next guess back by 10,000,000 bytes.
        double offset = std::floor(double(*total) * (targetSec / d));
        for (int i = 0; i < 4; ++i) {
            // std::clamp needs its upper bound to be no less than its lower one, so a negative
            // tail must leave before it.
            if (tail < 0)
                throw std::runtime_error("source shorter than one window");
            qint64 at = qint64(std::clamp(offset, 0.0, double(tail)));
            at -= at % kPacket;
            const auto pcr = firstPcrSeconds(co_await fetchWindow(url, at));
            if (!pcr)
                co_return at;
            const double error = targetSec - (*pcr - *first);
            AppLog::d(log_tag::kRelay,
                      QStringLiteral("TS calibrate iter%1: offset=%2MB is at %3s (target %4s, err %5s)")
                          .arg(i)
                          .arg(at / 1048576)
                          .arg(std::lround(*pcr - *first))
                          .arg(std::lround(targetSec))
                          .arg(std::lround(error)));
            if (std::abs(error) <= 3)
                co_return at;
            offset = double(at) + std::round(double(*total) / d * error);
        }
        // The fourth correction is used without a probe. No window is read from it, so it may lie
        // beyond tail, up to the last byte.
        qint64 last = qint64(std::clamp(offset, 0.0, double(*total - 1)));
        co_return last - last % kPacket;
    } catch (const std::exception& e) {
        AppLog::d(log_tag::kRelay, QStringLiteral("TS calibration failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}
