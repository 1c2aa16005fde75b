/*
 * Fetches one provider answer by asking up to five times, each time under a different agent, and
 * returns its body as UTF-8. Each attempt sends the request, has a worker decode the body by its
 * Content-Type and test it for HTML, then returns it, waits for another try or gives up. The last
 * status, the last decoded body and the last transport failure are locals of the call, and the
 * final ProviderError is built from them. The helpers above the class turn failures into kinds and
 * log words.
 */
#include "xtream_request_ladder.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/log_tags.h"
#include "provider_error.h"

#include <QCoroFuture>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

using Ms = std::chrono::milliseconds;

// Statuses that earn another attempt after the longer wait. Any other status except 200 ends the
// ladder at once.
bool isBackOffStatus(int s) { return s == 403 || s == 429 || s == 456 || s == 502 || s == 503; }

// QChar does not count U+FEFF as a space, so it is named here; a mark in front of the markup would
// otherwise hide the '<'.
bool isSpace(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

// What the worker hands back: `utf8` is empty when the bytes do not fit the charset, and `html`
// can only be true when `utf8` is set.
struct Decoded {
    std::optional<QByteArray> utf8;
    bool html = false;
};

// Both timeouts count as one kind. The result reaches the caller only when no attempt of the call
// got a status.
ProviderError::Kind transportKind(HttpResponse::Error e)
{
    switch (e) {
    case HttpResponse::Error::Timeout:
    case HttpResponse::Error::ConnectTimeout: return ProviderError::Kind::Timeout;
    case HttpResponse::Error::Network: return ProviderError::Kind::Connection;
    default: return ProviderError::Kind::Unreachable;
    }
}

// A missing, blank or "identity" coding counts as not packed. This only chooses the wording of the
// log line for an answer that is too large.
bool packed(const HttpResponse& r)
{
    const QByteArray coding = r.header("content-encoding").trimmed();
    return !coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0;
}

// What went wrong, in words: the texts shown stay few and fixed, so the log says the rest.
QString transportWords(const HttpResponse& r)
{
    switch (r.error) {
    case HttpResponse::Error::Timeout: return QStringLiteral("timed out");
    case HttpResponse::Error::ConnectTimeout: return QStringLiteral("timed out connecting");
    case HttpResponse::Error::UnsupportedScheme:
    case HttpResponse::Error::InsecureRedirect: return QStringLiteral("redirect refused: ") + r.errorText;
    case HttpResponse::Error::TooManyRedirects: return QStringLiteral("redirect refused: too many redirects");
    case HttpResponse::Error::Network: return QStringLiteral("connection failed: ") + r.errorText;
    default: return r.errorText;
    }
}

void attemptLine(int attempt, const QString& what)
{
    AppLog::d(log_tag::kProvider,
              QStringLiteral("attempt %1 of %2: %3").arg(attempt).arg(XtreamRequestLadder::kAttempts).arg(what));
}

// Latin-1 to UTF-8 straight, without the UTF-16 text between them: a list of a gigabyte would
// take three more.
QByteArray latin1ToUtf8(QByteArray bytes)
{
    // Counts the bytes from 0x80 up: the shift gives 1 for those and 0 for ASCII. Each of them
    // grows to two bytes, so size plus `high` is the exact output length and the unchecked writes
    // below stay inside it.
    qsizetype high = 0;
    for (char c : std::as_const(bytes))
        high += static_cast<unsigned char>(c) >> 7;
    // Pure ASCII is already UTF-8, so it goes back without a second buffer.
    if (high == 0)
        return bytes;
    QByteArray out(bytes.size() + high, Qt::Uninitialized);
    char* o = out.data();
    // For example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    for (char c : std::as_const(bytes)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            *o++ = c;
        } else {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

} // namespace

QByteArray XtreamRequestLadder::agent(int attempt)
{
    switch (attempt) {
    case 1: return "TiviMate/5.0.0 (Linux;Android 13) ExoPlayerLib/2.18.1";
    case 2: return "VLC/3.0.20 LibVLC/3.0.20";
    case 3: return "IPTVSmartersPlayer";
    case 4:
        return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Safari/537.36";
    default: return {};
    }
}

std::optional<QString> XtreamRequestLadder::decode(const QByteArray& bytes, const QString& contentType)
{
    // Goes through decodeToUtf8 so that both forms accept and refuse the same bytes.
    const std::optional<QByteArray> utf8 = decodeToUtf8(bytes, contentType);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<QByteArray> XtreamRequestLadder::decodeToUtf8(QByteArray bytes, const QString& contentType)
{
    const QString cs = HttpResponse::charsetOf(contentType);
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // JSON without a charset counts as declared UTF-8, so bad bytes in it are refused. Only an
    // answer with neither a charset nor that type may fall back to Latin-1.
    const bool utf8Declared = cs == QLatin1String("utf-8") || cs == QLatin1String("utf8") ||
                              (cs.isEmpty() && type == QLatin1String("application/json"));
    if (utf8Declared || cs.isEmpty()) {
        if (QUtf8StringView(bytes).isValidUtf8()) {
            if (bytes.startsWith(kBom))
                bytes.remove(0, kBom.size()); // the decoder drops a mark; in place, not a second copy
            return bytes;
        }
        if (utf8Declared)
            return std::nullopt;
        // Undeclared: most panels write UTF-8 without saying so; old ones write Latin-1.
        return latin1ToUtf8(std::move(bytes));
    }
    // Valid ASCII is returned unchanged, since it is UTF-8 as it stands; a single byte above 0x7F
    // refuses the whole body.
    if (cs == QLatin1String("us-ascii") || cs == QLatin1String("ascii")) {
        for (char c : bytes)
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
        return bytes;
    }
    // Latin-1 and US-ASCII as named; any other charset is read as Latin-1 too.
    return latin1ToUtf8(std::move(bytes));
}

// Decides by the first character that is not blank: '<' means a page, so XML counts too, while
// '[', '{' or '#' does not. An empty or all-blank body gives false.
bool XtreamRequestLadder::looksLikeHtml(QByteArrayView utf8)
{
    // Decoded a piece at a time: only the leading blanks are looked at, however long the body.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder keeps its state between pieces, so a character split at a 4096-byte edge still
    // comes out whole.
    constexpr qsizetype kPiece = 4096;
    for (qsizetype at = 0; at < utf8.size(); at += kPiece) {
        const QString piece = decoder.decode(utf8.sliced(at, std::min(kPiece, utf8.size() - at)));
        for (QChar c : piece) {
            if (isSpace(c))
                continue;
            return c == QLatin1Char('<');
        }
    }
    return false;
}

// The body is quoted only when it has 1 to 199 characters after trimming: 404 with " Not found "
// gives "HTTP 404 from provider: Not found", while a long page leaves just the status.
QString XtreamRequestLadder::failureText(std::optional<int> lastStatus, const QString& lastBody)
{
    if (!lastStatus)
        return QStringLiteral("Network unreachable — could not contact provider.");
    const int s = *lastStatus;
    if (s == 403 || s == 456)
        return QStringLiteral("Provider blocked the request (HTTP %1). Your IP may be rate-limited by the IPTV "
                              "provider. Wait 15–60 min and retry.")
            .arg(s);
    QString text = QStringLiteral("HTTP %1 from provider").arg(s);
    const QString body = lastBody.trimmed();
    if (!body.isEmpty() && body.size() < 200)
        text += QStringLiteral(": ") + body;
    return text;
}

QString XtreamRequestLadder::tooLargeText(qint64 maxBytes)
{
    // A whole number of GiB is shown as such, anything else in MiB rounded down: 1 << 30 gives "1
    // GiB" and 32 << 20 gives "32 MiB".
    constexpr qint64 kMiB = qint64(1) << 20, kGiB = qint64(1) << 30;
    const QString size = maxBytes % kGiB == 0 ? QStringLiteral("%1 GiB").arg(maxBytes / kGiB)
                                              : QStringLiteral("%1 MiB").arg(maxBytes / kMiB);
    return QStringLiteral("Provider answer too large: more than %1.").arg(size);
}

// The address is taken by value because the coroutine goes on using its parameters after it has
// been suspended.
QCoro::Task<QByteArray> XtreamRequestLadder::getUtf8(QString url, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    std::optional<int> lastStatus;
    QByteArray lastBody; // UTF-8
    // With no status at all, the last transport failure says what kind of failure it was.
    ProviderError::Kind noAnswer = ProviderError::Kind::Unreachable;
    const QUrl parsed(url, QUrl::StrictMode);
    for (int i = 1; i <= kAttempts; ++i) {
        // The waits grow with the attempt: 400, 800 up to 2000 ms after most failures, 600 up to
        // 3000 ms after a back-off status.
        const Ms shortWait(i * 400);
        const Ms longWait(i * 600);
        if (!parsed.isValid() || !HttpClient::isAllowedScheme(parsed)) {
            attemptLine(i, QStringLiteral("not an http or https address"));
            co_await Clock::sleep(shortWait);
            continue;
        }
        HttpRequest req;
        req.url = parsed;
        // The timeout applies to each request anew: five attempts that each use up 10 s take about
        // 50 s, plus 6 s of waits.
        req.deadline = timeout;
        req.maxBodyBytes = maxBytes;
        req.takesLargeTurn = true; // the sync asks for six lists at once
        const QByteArray ua = agent(i);
        if (!ua.isEmpty())
            req.headers.append(qMakePair(QByteArray("User-Agent"), ua));
        req.headers.append(qMakePair(QByteArray("Accept"), QByteArray("*/*")));
        req.headers.append(qMakePair(QByteArray("Connection"), QByteArray("keep-alive")));
        HttpResponse r = co_await HttpClient::sendOffLoop(std::move(req));
        // Tested before the branches that retry, so the throw leaves the loop on the first such
        // answer.
        if (r.error == HttpResponse::Error::TooLarge) {
            attemptLine(i, (packed(r) ? QStringLiteral("answer too large once unpacked: more than %1 bytes")
                                      : QStringLiteral("answer too large: more than %1 bytes"))
                               .arg(maxBytes));
            throw ProviderError(ProviderError::Kind::HttpStatus, tooLargeText(maxBytes));
        }
        // `lastStatus` is left alone here: a status from an earlier attempt outweighs a later
        // transport failure in the final error.
        if (!r.ok()) {
            attemptLine(i, transportWords(r));
            noAnswer = transportKind(r.error);
            co_await Clock::sleep(shortWait);
            continue;
        }
        lastStatus = r.status;
        const int status = r.status;
        // The lambda is mutable so that it can give its bytes away; decodeToUtf8 then owns them
        // and can strip a mark in place. Only the body leaves `r`, whose headers are read again
        // below.
        Decoded body = co_await QtConcurrent::run([bytes = std::move(r.body), type = r.contentType()]() mutable {
            Decoded d;
            d.utf8 = decodeToUtf8(std::exchange(bytes, {}), type); // never held twice
            d.html = d.utf8 && looksLikeHtml(QByteArrayView(*d.utf8));
            return d;
        });
        if (!body.utf8) {
            const QString cs = HttpResponse::charsetOf(r.contentType());
            const bool ascii = cs == QLatin1String("us-ascii") || cs == QLatin1String("ascii");
            attemptLine(i, QStringLiteral("HTTP %1, body not valid %2")
                               .arg(status)
                               .arg(ascii ? QStringLiteral("US-ASCII") : QStringLiteral("UTF-8")));
            co_await Clock::sleep(shortWait);
            continue;
        }
        lastBody = std::move(*body.utf8);
        // Only 200 counts as success, and an empty body passes as one. An HTML page is tried again
        // with the next agent.
        if (status == 200) {
            if (!body.html)
                co_return lastBody;
            attemptLine(i, QStringLiteral("HTTP 200 with an HTML page"));
            co_await Clock::sleep(shortWait);
            continue;
        }
        attemptLine(i, QStringLiteral("HTTP %1").arg(status));
        if (isBackOffStatus(status)) {
            co_await Clock::sleep(longWait);
            continue;
        }
        // A status such as 404 or 500 lands here, and the error is thrown without a further wait.
        break;
    }
    throw ProviderError(lastStatus ? ProviderError::Kind::HttpStatus : noAnswer,
                        failureText(lastStatus, QString::fromUtf8(lastBody)));
}
