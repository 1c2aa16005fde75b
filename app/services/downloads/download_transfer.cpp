// One attempt of a job: a ranged single stream, or two ranges at once into a preallocated file.
#include "download_headers.h"
#include "download_jobs.h"
#include "download_store.h"

#include "base/clock.h"
#include "base/http_client.h"

#include <QFile>

#include <memory>
#include <vector>

namespace download_jobs {

namespace {
namespace store = download_store;

// 20 × 1,048,576 is 20,971,520 bytes. The test in attempt() is strict, so a file of exactly this
// size still goes as a single stream.
constexpr qint64 kSegmentedAbove = 20 * 1'048'576;
// 256 KB. It is consulted only when the server gave no total, since a known total is checked
// against the bytes on disk instead.
constexpr qint64 kMinUnknownSize = 262'144;
constexpr qint64 kLogEvery = 50 * 1'048'576;
constexpr qint64 kProgressEveryMs = 250;

const QString kWebPage = QStringLiteral(
    "Provider returned a web page, not a video (this movie may need a free connection, or the account can't "
    "download it). Try again after stopping other streams.");
const QString kNotPlayable = QStringLiteral(
    "Downloaded file is not a playable video (the provider likely returned an error page). Nothing was saved.");
// The 25 here, and in the log line of attempt(), is plain text. The real limit comes from
// idleLimit(), so changing that one means changing both texts.
const QString kStalled = QStringLiteral("Connection stalled (no data for 25s).");

// The closing of a request's owner when the request is done, however the attempt ends.
class Connection {
public:
    explicit Connection(JobPtr job) : job_(std::move(job)), owner_(job_->openConnection()) {}
    ~Connection() { job_->closeConnection(owner_.data()); }
    // A copy would close the same connection a second time from its own destructor.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    QObject* owner() const { return owner_.data(); }

private:
    // Must stay declared before owner_: members are initialised in declaration order, and owner_
    // is obtained by calling through job_.
    JobPtr job_;
    QPointer<QObject> owner_;
};

// Builds the request shared by single streams, parts and gap filling. An empty `range` leaves the
// header out, which asks for the whole file from byte 0.
HttpRequest rangeRequest(const Job& job, const QString& range, QObject* owner)
{
    HttpRequest r;
    r.url = QUrl(job.url);
    if (!range.isEmpty())
        r.headers.append({QByteArray("Range"), range.toLatin1()});
    // The bytes as stored: a compressed answer would not match its declared length or ranges.
    r.headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")});
    // 24 × 24 hours is 576 hours, or 24 days. That is 2,073,600,000 ms, which still fits a signed
    // 32-bit count, while 25 days would not. A dead connection is ended by idleTimeout, not by
    // this.
    r.deadline = std::chrono::hours(24 * 24); // a body may take as long as it takes while data flows
    r.headDeadline = headLimit();
    r.idleTimeout = idleLimit();
    r.owner = owner;
    return r;
}

std::optional<download_headers::ContentRange> contentRange(const HttpResponse& head)
{
    return download_headers::contentRange(head.header("content-range"));
}

// Shares two connections among the running jobs: with one job transferring the answer is 2, with
// two it is 2 / 2 = 1, and with three or more the division gives 0, which qMax lifts to 1. An
// answer of 1 makes attempt() go back to a single stream.
int partsForNewJob()
{
    const auto r = qsizetype(state().transferring.size());
    return r <= 1 ? 2 : qMax(1, int(2 / r));
}

// Opens the partial file for writing at `at` without emptying it.
std::unique_ptr<QFile> openAt(const QString& path, qint64 at)
{
    // ReadWrite matters here: QFile truncates on a bare WriteOnly, which would wipe what another
    // part has already written. A failed open or seek gives null, and the callers' head handlers
    // then end the request.
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !f->seek(at))
        return nullptr;
    return f;
}

// The partial file is whole: it becomes the saved title unless its bytes are an error page.
QCoro::Task<Outcome> keepFinished(JobPtr job, qint64 size)
{
    if (!store::looksLikeMedia(job->partPath())) {
        log(QStringLiteral("id=%1 does not look like a media file").arg(job->id));
        co_await finishFail(job, kNotPlayable);
        co_return Outcome::fatal;
    }
    // QFile::rename does not overwrite, so a file left at the target from an earlier download has
    // to go first.
    QFile::remove(job->localPath);
    if (!QFile::rename(job->partPath(), job->localPath)) {
        // The partial file stays where it is. Unless the job is set to wholeFile, the next attempt
        // asks for the bytes after its end, and a 416 answer naming the same size leads back here
        // without a new transfer.
        job->lastError = QStringLiteral("Cannot move the finished file into place.");
        co_return Outcome::retry;
    }
    co_await markComplete(job, size);
    co_return Outcome::done;
}

// The progress of one segmented transfer, shared by its parts through a shared_ptr. Part i covers
// the bytes start[i] to last[i], both included, and received[i] counts the bytes written without a
// gap from start[i]. The next byte a part needs is therefore start[i] + received[i].
struct Segments {
    qint64 total = 0;
    std::vector<qint64> start;
    std::vector<qint64> last;
    std::vector<qint64> received;
    qint64 lastEventMs = 0; // the epoch: the first chunk reports
    bool failed = false;
    QString reason;

    // Both ends are included, hence the + 1: a part from 50 to 100 has 51 bytes.
    qint64 length(int i) const { return last[size_t(i)] - start[size_t(i)] + 1; }
    bool complete(int i) const { return received[size_t(i)] >= length(i); }
    qint64 sum() const
    {
        qint64 s = 0;
        for (qint64 r : received)
            s += r;
        return s;
    }
    // The first failure wins. When one part fails, the others stop as well, and their later
    // reasons must not hide the cause, because attemptMultiPart() picks its message by comparing
    // `reason`.
    void fail(const QString& why)
    {
        if (!failed) {
            failed = true;
            reason = why;
        }
    }
};

// Fetches part i with up to four requests, each one continuing after the last byte written. It
// returns nothing: the caller reads the outcome from `seg`. A refusal by the server is recorded
// with fail() and ends all parts, while running out of tries only leaves the part incomplete, for
// fillRange() to finish later.
QCoro::Task<void> runPart(JobPtr job, std::shared_ptr<Segments> seg, int i)
{
    const auto idx = size_t(i);
    int tries = 0;
    while (!seg->failed) {
        if (state().stopAsked(job->id) || seg->complete(i))
            co_return;
        // Worked out again for each try. A part starting at 5000 that got 1200 bytes before its
        // connection broke asks next for 6200 onwards.
        const qint64 first = seg->start[idx] + seg->received[idx];
        const qint64 last = seg->last[idx];
        Connection conn(job);
        std::unique_ptr<QFile> file;
        bool refused = false;
        const auto onHead = [&](const HttpResponse& head) {
            // The text "connlimit" is compared literally in attemptMultiPart(), where it also sets
            // connectionLimited, so both places have to change together.
            if (head.status == 456 || head.status == 458) {
                seg->fail(QStringLiteral("connlimit"));
                refused = true;
                return false;
            }
            // A plain 200 would carry the file from byte 0, and writing that at this part's offset
            // would corrupt the file. Only 206 is accepted.
            if (head.status != 206) {
                seg->fail(QStringLiteral("HTTP %1 for part %2").arg(head.status).arg(i));
                refused = true;
                return false;
            }
            const auto range = contentRange(head);
            if (!range || range->first != first) {
                seg->fail(QStringLiteral("wrong byte range for part %1").arg(i));
                refused = true;
                return false;
            }
            // A failed open ends the request without setting `refused`, so it counts as an
            // ordinary broken try and is repeated after a wait.
            file = openAt(job->partPath(), first);
            return bool(file);
        };
        const auto onChunk = [&](const HttpResponse&, const QByteArray& chunk) {
            if (seg->failed || state().stopAsked(job->id) || !file)
                return false;
            // Never past the part's own range, whatever the server sends.
            const qint64 room = seg->length(i) - seg->received[idx];
            // With 300 bytes of room and a chunk of 1000, only the first 300 are written. The rest
            // belongs to the next part, which writes them itself.
            const QByteArray data = chunk.size() > room ? chunk.left(room) : chunk;
            // A short write leaves `received` as it was, so the next try asks for the same bytes
            // again and writes over them.
            if (file->write(data) != data.size())
                return false;
            seg->received[idx] += data.size();
            const qint64 now = Clock::nowMs();
            // lastEventMs is shared by the parts, so the interval limits their combined events
            // rather than those of each part, and the event carries the sum over the parts.
            if (now - seg->lastEventMs > kProgressEveryMs) {
                seg->lastEventMs = now;
                emitProgress(job->id, seg->sum(), seg->total);
            }
            return !seg->complete(i);
        };
        const HttpResponse r = co_await HttpClient::stream(
            rangeRequest(*job, QStringLiteral("bytes=%1-%2").arg(first).arg(last), conn.owner()), onHead, onChunk);
        Q_UNUSED(r);
        // The handle is closed before any wait, and the next try opens its own at the new offset.
        // The response is not looked at: `received` and the flags tell what was achieved.
        file.reset();
        if (refused || seg->failed || state().stopAsked(job->id) || seg->complete(i))
            co_return;
        ++tries;
        if (tries > 3) {
            log(QStringLiteral("id=%1 part %2 stalled after %3 attempts — will be completed sequentially")
                    .arg(job->id)
                    .arg(i)
                    .arg(tries));
            co_return;
        }
        // The waits passed are 4, 8 and 16 for the first three broken tries. The pointer to
        // `failed` goes along so that the wait can also take a failure of another part into
        // account.
        co_await waitUnlessStopped(job, qint64(1) << (tries + 1), &seg->failed);
    }
}

// Fetches bytes p..q into the partial file with plain ranged requests; whether they are all in.
QCoro::Task<bool> fillRange(JobPtr job, qint64 p, qint64 q, std::function<void(qint64)> onWritten)
{
    // Unlike runPart(), this moves `p` itself forward, so the missing bytes are always p..q. Four
    // requests are made at most, with waits of 2, 4, 8 and 16 after them.
    int tries = 0;
    for (;;) {
        if (tries > 3)
            co_return p > q;
        if (state().stopAsked(job->id))
            co_return false;
        Connection conn(job);
        std::unique_ptr<QFile> file;
        bool refused = false;
        bool stopped = false;
        // A fixed copy of this request's start: `p` advances with each chunk, while the answer's
        // range and the file offset must match what was asked for.
        const qint64 from = p;
        const auto onHead = [&](const HttpResponse& head) {
            const auto range = contentRange(head);
            // A wrong status or range is final here: it answers false at once without using the
            // remaining tries.
            if (head.status != 206 || !range || range->first != from) {
                refused = true;
                return false;
            }
            file = openAt(job->partPath(), from);
            return bool(file);
        };
        const auto onChunk = [&](const HttpResponse&, const QByteArray& chunk) {
            if (state().stopAsked(job->id) || !file) {
                stopped = true;
                return false;
            }
            const qint64 room = q - p + 1;
            const QByteArray data = chunk.size() > room ? chunk.left(room) : chunk;
            if (file->write(data) != data.size())
                return false;
            p += data.size();
            // The caller's counters are updated only after the bytes are in the file, so they
            // never run ahead of it.
            onWritten(data.size());
            return p <= q;
        };
        const HttpResponse r = co_await HttpClient::stream(
            rangeRequest(*job, QStringLiteral("bytes=%1-%2").arg(p).arg(q), conn.owner()), onHead, onChunk);
        Q_UNUSED(r);
        file.reset();
        // False covers both a refusal and a stop by the user. attemptMultiPart() tells them apart
        // by looking at the cancelled and paused sets afterwards.
        if (refused || stopped)
            co_return false;
        if (p > q)
            co_return true;
        co_await waitUnlessStopped(job, qint64(1) << (tries + 1));
        ++tries;
    }
}

// A paused segmented transfer cannot be continued later, because a file with holes does not show
// by its size which bytes are in. The partial file is dropped, and resuming starts from the
// beginning. Outcome::done here means that the attempt has ended, not that a title was saved.
QCoro::Task<Outcome> pausedDiscarded(JobPtr job)
{
    state().paused.remove(job->id);
    store::removePartial(job->localPath);
    co_await updateStatus(job->id, QStringLiteral("paused"), std::nullopt, 0);
    log(QStringLiteral("PAUSED (multi-part discarded) id=%1").arg(job->id));
    DownloadProgress paused;
    paused.id = job->id;
    paused.paused = true;
    emitEvent(paused);
    co_return Outcome::done;
}

// Runs `n` parts at once, then fills what they left open one range at a time, and hands the file
// to keepFinished() when every byte is in. If the parts fail, the partial file is deleted and the
// job is switched to a single stream for its next attempt.
QCoro::Task<Outcome> attemptMultiPart(JobPtr job, qint64 total, int n)
{
    {
        // The marker goes first: until every part is in, the file has holes.
        QFile holes(job->holesPath());
        QFile part(job->partPath());
        // resize() gives the file its full length before any data arrives, so from here on its
        // size says nothing about progress; only the counters in Segments do. The enclosing block
        // closes both handles before the parts open the file.
        if (!holes.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !part.open(QIODevice::WriteOnly | QIODevice::Truncate) || !part.resize(total)) {
            job->lastError = QStringLiteral("Cannot write the partial file: ") + part.errorString();
            log(QStringLiteral("id=%1 error: %2 (retryable)").arg(job->id, job->lastError));
            co_return Outcome::retry;
        }
    }
    log(QStringLiteral("multi-part ×%1 id=%2 total=%3MB").arg(n).arg(job->id).arg(megabytes(total)));
    auto seg = std::make_shared<Segments>();
    seg->total = total;
    const qint64 s = total / n;
    for (int i = 0; i < n; ++i) {
        seg->start.push_back(i * s);
        // The last part takes the remainder of the division. For total = 101 and n = 2, s is 50,
        // so the parts are 0–49 and 50–100.
        seg->last.push_back(i == n - 1 ? total - 1 : (i + 1) * s - 1);
        seg->received.push_back(0);
    }
    // A QCoro task starts running when it is created, so building all of them first is what makes
    // the transfers overlap.
    std::vector<QCoro::Task<void>> parts;
    parts.reserve(n);
    for (int i = 0; i < n; ++i)
        parts.push_back(runPart(job, seg, i));
    // All parts are awaited even after one has failed: none may still be writing when the partial
    // file is removed or checked below.
    for (auto& part : parts)
        co_await part;

    // Gives the task that ends the attempt when the user has stopped it, or nothing. Cancelling is
    // looked at first, so it wins when both are set. It is asked again before each gap and after a
    // failed fill, since the user may act during any wait.
    const auto stopped = [&]() -> std::optional<QCoro::Task<Outcome>> {
        if (state().cancelled.contains(job->id))
            return finishCancel(job);
        if (state().paused.contains(job->id))
            return pausedDiscarded(job);
        return std::nullopt;
    };
    if (auto ending = stopped())
        co_return co_await std::move(*ending);
    if (!seg->failed) {
        for (int i = 0; i < n && !seg->failed; ++i) {
            if (seg->complete(i))
                continue;
            if (auto ending = stopped())
                co_return co_await std::move(*ending);
            const auto idx = size_t(i);
            log(QStringLiteral("id=%1 filling gap in part %2 (%3MB left)")
                    .arg(job->id)
                    .arg(i)
                    .arg(megabytes(seg->length(i) - seg->received[idx])));
            // The callback adds to the same counters that the parts used, so complete() and the
            // progress sum stay right during the filling.
            const bool filled = co_await fillRange(job, seg->start[idx] + seg->received[idx], seg->last[idx],
                                                   [job, seg, idx](qint64 written) {
                                                       seg->received[idx] += written;
                                                       emitProgress(job->id, seg->sum(), seg->total);
                                                   });
            if (!filled) {
                if (auto ending = stopped())
                    co_return co_await std::move(*ending);
                seg->fail(QStringLiteral("part %1 could not be completed").arg(i));
            }
        }
    }
    // The file still has holes, so none of it can be kept. singleStreamOnly keeps the next attempt
    // out of the segmented branch, which would otherwise choose the same route again.
    if (seg->failed) {
        store::removePartial(job->localPath);
        job->singleStreamOnly = true;
        if (seg->reason == QLatin1String("connlimit")) {
            job->connectionLimited = true;
            job->lastError =
                QStringLiteral("Provider connection limit reached. Falling back to single-stream download.");
        } else {
            job->lastError = QStringLiteral("Multi-part failed (%1) — retrying single-stream.").arg(seg->reason);
        }
        log(QStringLiteral("multi-part aborted id=%1: %2").arg(job->id, seg->reason));
        co_return Outcome::retry;
    }
    // The file was given this length at the start and parts never write past their ranges, so
    // another size means its contents cannot be relied on.
    if (store::fileSize(job->partPath()) != total) {
        store::removePartial(job->localPath);
        job->singleStreamOnly = true;
        job->lastError = QStringLiteral("Multi-part size mismatch — retrying single-stream.");
        co_return Outcome::retry;
    }
    // Has to come before keepFinished(): if the move into place fails, a marker left behind would
    // make the next attempt throw the complete file away.
    QFile::remove(job->holesPath()); // every byte is in
    co_return co_await keepFinished(job, total);
}

// What the head of a single-stream answer decided.
enum class Head { none, stream, retry, fatal, segmented, finishedAlready, wrongRange };

} // namespace

// Makes one request and turns its result into an Outcome. The head handler checks the answer and
// sets `decision`; only Head::stream lets the body through to the chunk handler, which writes and
// sets the stop flags. The endings are handled after the exchange, failures first, then the other
// decisions, then stops, and last the checks that the body was complete. On Outcome::retry, state
// kept in `job` and the partial file shape the next attempt.
QCoro::Task<Outcome> attempt(JobPtr job)
{
    if (QFile::exists(job->holesPath()) || job->wholeFile) {
        // A segmented file left with holes, or bytes from a server whose ranges cannot be trusted.
        store::removePartial(job->localPath);
    }
    // Read after the removal above, so it is 0 when the partial file was discarded. Otherwise it
    // is the offset to resume from.
    qint64 existing = store::fileSize(job->partPath());
    Connection conn(job);
    if (state().cancelled.contains(job->id))
        co_return co_await finishCancel(job);
    if (state().paused.contains(job->id))
        co_return co_await finishPause(job, existing, 0);

    // Stays `none` when no answer came or the partial file could not be opened. Both are treated
    // as a failed exchange below.
    Head decision = Head::none;
    QString fatalMessage;
    qint64 total = 0;
    qint64 received = 0;
    qint64 limit = 0;
    qint64 others = 0;
    int parts = 0;
    bool stopCancel = false, stopPause = false, stopLimit = false, writeFailed = false;
    bool chunked = false; // its end is marked, so a body that breaks is an error
    std::unique_ptr<QFile> file;
    QString errorText;
    bool timedOut = false;
    bool failedExchange = false;
    qint64 lastEventMs = 0;

    try {
        // Inside the try because read() throws on a damaged list; that ends as a retryable error
        // rather than escaping the attempt.
        limit = store::storageLimitBytes();
        others = othersBytes(store::read(), job->id);
        const auto onHead = [&](const HttpResponse& head) {
            const int code = head.status;
            if (code == 456 || code == 458) {
                job->connectionLimited = true;
                job->lastError = QStringLiteral("Provider connection limit reached (HTTP %1). Stop other streams (or "
                                                "pause playback) and it will retry automatically.")
                                     .arg(code);
                log(QStringLiteral("id=%1 HTTP %2 — connection limit").arg(job->id).arg(code));
                decision = Head::retry;
                return false;
            }
            // These answers can pass with time, so they are retried. Other codes outside 200–299
            // that reach the later check end the job.
            if (code >= 500 || code == 429) {
                job->lastError = QStringLiteral("Server error (HTTP %1)").arg(code);
                log(QStringLiteral("id=%1 HTTP %2 (retryable)").arg(job->id).arg(code));
                decision = Head::retry;
                return false;
            }
            if (code == 416 && existing > 0) {
                // Asked for the bytes after a partial file that is already whole.
                const auto range = contentRange(head);
                if (range && range->size == existing) {
                    decision = Head::finishedAlready;
                    return false;
                }
            }
            if (code < 200 || code > 299) {
                decision = Head::fatal;
                fatalMessage = QStringLiteral("Server error (HTTP %1)").arg(code);
                return false;
            }
            if (download_headers::isNonMediaContentType(head.contentType())) {
                decision = Head::fatal;
                fatalMessage = kWebPage;
                return false;
            }
            const auto range = contentRange(head);
            // Having a partial file is not enough: only a 206 says that the server honoured the
            // offset.
            const bool resuming = existing > 0 && code == 206;
            chunked = QString::fromLatin1(head.header("transfer-encoding"))
                          .contains(QLatin1String("chunked"), Qt::CaseInsensitive);
            // Checked for a fresh download too, where the range has to start at 0.
            if (code == 206 && (!range || range->first != existing)) {
                // Appending bytes from elsewhere in the file would corrupt it.
                decision = Head::wrongRange;
                return false;
            }
            if (existing > 0 && !resuming) {
                log(QStringLiteral("id=%1 server ignored Range, restarting from 0").arg(job->id));
                // The body now starts at byte 0, so the old bytes must not be counted. `resuming`
                // is false as well, which opens the file with Truncate.
                existing = 0;
            }
            // The size of the whole file, including bytes already on disk when resuming. A value
            // below 1 means unknown, and the later checks treat it so.
            total = download_headers::fileTotal(head.header("content-length"), range, resuming ? existing : 0);
            const bool known = total >= 1;
            log(QStringLiteral("id=%1 HTTP %2, total=%3")
                    .arg(job->id)
                    .arg(code)
                    .arg(known ? QString::number(megabytes(total)) + QStringLiteral("MB") : QStringLiteral("unknown")) +
                (resuming ? QStringLiteral(", resuming at %1MB").arg(megabytes(existing)) : QString()));
            if (known && total > limit - others) {
                decision = Head::fatal;
                fatalMessage = QStringLiteral("Not enough space: file needs %1 GB. Increase the limit in Settings.")
                                   .arg(double(total) / 1'073'741'824.0, 0, 'f', 1);
                return false;
            }
            const QString acceptRanges = QString::fromLatin1(head.header("accept-ranges")).trimmed().toLower();
            // Splitting needs a server that shows range support, either by a 206 or by its
            // accept-ranges header, and an empty start: bytes already on disk would be lost when
            // attemptMultiPart() truncates the file.
            if (!job->singleStreamOnly && existing == 0 &&
                (code == 206 || (!acceptRanges.isEmpty() && acceptRanges != QLatin1String("none"))) &&
                total > kSegmentedAbove) {
                parts = partsForNewJob();
                log(QStringLiteral("id=%1 segmented transfer (%2), %3 part(s), %4 job(s) running")
                        .arg(job->id, code == 206 ? QStringLiteral("206") : QStringLiteral("accept-ranges"))
                        .arg(parts)
                        .arg(state().transferring.size()));
                decision = Head::segmented;
                return false;
            }
            file = std::make_unique<QFile>(job->partPath());
            const auto mode =
                QIODevice::WriteOnly | QIODevice::Unbuffered | (resuming ? QIODevice::Append : QIODevice::Truncate);
            // `decision` stays `none` on purpose of the check after the exchange, which then keeps
            // this error text and answers with a retry.
            if (!file->open(mode)) {
                errorText = QStringLiteral("Cannot write the partial file: ") + file->errorString();
                file.reset();
                return false;
            }
            received = existing;
            // Set only once the file is open, so the chunk handler can use `file` without testing
            // it.
            decision = Head::stream;
            return true;
        };
        const auto onChunk = [&](const HttpResponse&, const QByteArray& chunk) {
            if (state().cancelled.contains(job->id)) {
                stopCancel = true;
                return false;
            }
            if (state().paused.contains(job->id)) {
                stopPause = true;
                return false;
            }
            if (file->write(chunk) != chunk.size()) {
                writeFailed = true;
                errorText = QStringLiteral("Cannot write the partial file: ") + file->errorString();
                return false;
            }
            const qint64 before = received;
            received += chunk.size();
            // Checked again while data arrives, because the total may be unknown and the earlier
            // space check was then skipped.
            if (others + received > limit) {
                stopLimit = true;
                return false;
            }
            const qint64 now = Clock::nowMs();
            if (now - lastEventMs > kProgressEveryMs) {
                lastEventMs = now;
                emitProgress(job->id, received, total);
            }
            // Compares whole multiples of 50 MB: going from 49 MB to 51 MB changes the quotient
            // from 0 to 1 and logs once, while 51 to 60 MB does not.
            if (received / kLogEvery > before / kLogEvery)
                log(QStringLiteral("id=%1 %2MB").arg(job->id).arg(megabytes(received)) +
                    (total >= 1 ? QStringLiteral(" / %1MB").arg(megabytes(total)) : QString()));
            return true;
        };
        // A fresh download also sends a range, "bytes=0-", so a 206 can reveal that the server
        // supports ranges. With wholeFile set, none is sent.
        const QString range = job->wholeFile ? QString() : QStringLiteral("bytes=%1-").arg(existing);
        const HttpResponse r = co_await HttpClient::stream(rangeRequest(*job, range, conn.owner()), onHead, onChunk);
        file.reset(); // closing never fails the attempt
        const bool stopped = stopCancel || stopPause || stopLimit;
        // Ending the body from a handler can itself leave the response not ok, so deliberate stops
        // are excluded. Decisions other than `stream` and `none` were made by the head handler and
        // are dealt with in the switch.
        if ((decision == Head::stream && !stopped && (!r.ok() || writeFailed)) || (decision == Head::none)) {
            failedExchange = true;
            timedOut = r.error == HttpResponse::Error::Timeout;
            if (errorText.isEmpty())
                errorText = r.ok() ? QStringLiteral("no answer") : r.errorText;
        }
    } catch (const std::exception& e) {
        file.reset();
        errorText = QString::fromUtf8(e.what());
        // Only noted here: C++ does not allow co_await inside a catch block, and the endings below
        // need it.
        failedExchange = true;
    }

    if (failedExchange) {
        if (timedOut) {
            job->lastError = kStalled;
            log(QStringLiteral("id=%1 stalled (no data for 25s)").arg(job->id));
            co_return Outcome::retry;
        }
        // A cancel or pause may come while no chunk arrives, so the sets are read here as well and
        // not just the flags from the chunk handler.
        if (state().cancelled.contains(job->id))
            co_return co_await finishCancel(job);
        if (state().paused.contains(job->id))
            co_return co_await finishPause(job, store::fileSize(job->partPath()), total);
        if (errorText.startsWith(QLatin1String("Exception: ")))
            errorText = errorText.mid(11);
        job->lastError = errorText;
        log(QStringLiteral("id=%1 error: %2 (retryable)").arg(job->id, errorText));
        co_return Outcome::retry;
    }
    switch (decision) {
    case Head::retry: co_return Outcome::retry;
    case Head::fatal: co_await finishFail(job, fatalMessage); co_return Outcome::fatal;
    case Head::wrongRange:
        QFile::remove(job->partPath());
        // The next attempt sends no Range header, so the answer should start at byte 0. It also
        // discards any partial file before it begins.
        job->wholeFile = true;
        job->lastError = QStringLiteral("Server sent the wrong part of the file — retrying from the start.");
        log(QStringLiteral("id=%1 wrong Content-Range, restarting from 0 without ranges").arg(job->id));
        co_return Outcome::retry;
    case Head::finishedAlready:
        log(QStringLiteral("id=%1 partial file already whole (%2MB)").arg(job->id).arg(megabytes(existing)));
        co_return co_await keepFinished(job, existing);
    case Head::segmented:
        // With a single part there is nothing to split. The flag makes the next attempt pass the
        // segmented branch and stream normally.
        if (parts == 1) {
            job->singleStreamOnly = true;
            co_return Outcome::retry;
        }
        co_return co_await attemptMultiPart(job, total, parts);
    default: break;
    }
    if (stopCancel)
        co_return co_await finishCancel(job);
    if (stopPause)
        co_return co_await finishPause(job, received, total);
    if (stopLimit) {
        co_await finishFail(job,
                            QStringLiteral("Storage limit exceeded during download. Increase the limit in Settings."));
        co_return Outcome::fatal;
    }
    // Taken from the disk rather than from `received`, so the checks below judge what was really
    // saved, including bytes from earlier attempts.
    const qint64 written = store::fileSize(job->partPath());
    if (written == 0) {
        co_await finishFail(job, QStringLiteral("Server returned an empty file."));
        co_return Outcome::fatal;
    }
    // With total = 1000 and 600 on disk, the partial file is kept and the next attempt asks for
    // "bytes=600-", unless wholeFile makes it start over.
    if (total >= 1 && written < total) {
        log(QStringLiteral("id=%1 short body (%2/%3), will resume").arg(job->id).arg(written).arg(total));
        co_return Outcome::retry;
    }
    if (total < 1 && written < kMinUnknownSize) {
        log(QStringLiteral("id=%1 suspiciously small (%2 B), not media").arg(job->id).arg(written));
        co_await finishFail(job,
                            QStringLiteral("This movie could not be downloaded (the provider returned only %1 KB). It "
                                           "may require a free connection or not allow downloads.")
                                .arg(qRound64(double(written) / 1024.0)));
        co_return Outcome::fatal;
    }
    // Without a length or chunked encoding, a closed connection is the only sign of the end, and a
    // broken one can look the same. endConfirmed() is asked only in that case, after the cheaper
    // tests. It uses the owner of `conn`, which therefore has to live this long.
    if (total < 1 && !chunked && !co_await endConfirmed(*job, written, !job->wholeFile, conn.owner())) {
        log(QStringLiteral("id=%1 body of unknown length ended at %2 B, and the server does not confirm its end — "
                           "retrying")
                .arg(job->id)
                .arg(written));
        job->lastError = QStringLiteral("The server's answer ended before the end of the file.");
        co_return Outcome::retry;
    }
    co_return co_await keepFinished(job, written);
}

} // namespace download_jobs
