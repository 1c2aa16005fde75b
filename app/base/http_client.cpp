#include "http_client.h"

#include "detached.h"
#include "memory_hint.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>

namespace {

// Errors Qt derives from an HTTP status: the exchange itself worked and the status is the answer.
bool isStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError &&
            e != QNetworkReply::ContentReSendError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkAccessManager* manager()
{
    // One per thread, never destroyed: replies may outlive any owner we could give it.
    thread_local QNetworkAccessManager* nam = nullptr;
    if (!nam) {
        nam = new QNetworkAccessManager;
        nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        nam->setAutoDeleteReplies(false);
    }
    return nam;
}

// Qt opens a connection ahead for a queued request and, when another connection takes the
// request first, keeps the spare one open with nothing to send until its cache expires two
// minutes later. A thread's connections are let go once it has had no exchange for a while.
class IdleConnections {
public:
    static void hopStarted() { ++state().live; }
    static void hopEnded()
    {
        State& s = state();
        if (--s.live > 0)
            return;
        if (!s.timer) {
            s.timer = new QTimer;
            s.timer->setSingleShot(true);
            QObject::connect(s.timer, &QTimer::timeout, [] {
                if (state().live == 0)
                    manager()->clearConnectionCache();
            });
        }
        s.timer->start(kIdle);
    }

private:
    static constexpr int kIdle = 3000; // ms; a burst of requests keeps its connections
    struct State {
        int live = 0;
        QTimer* timer = nullptr; // never destroyed, as the manager
    };
    static State& state()
    {
        thread_local State s;
        return s;
    }
};

// The one turn that large bodies take: at most one of them grows in memory at a time.
std::atomic<const void*> largeTurn{nullptr};

// One request/response hop, watched for its deadlines, its owner and the body limit.
class Hop : public QObject {
    Q_OBJECT
public:
    Hop(const HttpRequest& req, const QUrl& url, qint64 remainingMs, const HttpClient::ChunkSink* sink,
        const HttpClient::HeadSink* headSink)
        : sink_(sink)
        , headSink_(headSink)
        , maxBody_(req.maxBodyBytes)
        , headOnly_(req.method == "HEAD")
        , takesLargeTurn_(req.takesLargeTurn)
    {
        IdleConnections::hopStarted();
        QNetworkRequest nr(url);
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        nr.setTransferTimeout(0); // our own deadline covers the whole exchange
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            // Pinned here so that no change of the process-wide default can switch checking off.
            QSslConfiguration tls = nr.sslConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            nr.setSslConfiguration(tls);
        }
        for (const auto& [k, v] : req.headers)
            nr.setRawHeader(k, v);
        // Without data: with an empty body given as data, Qt never reports requestSent. A HEAD
        // goes as one, or Qt waits for the body its Content-Length names and fails without it.
        if (headOnly_)
            reply_ = manager()->head(nr);
        else
            reply_ = req.body.isEmpty() ? manager()->sendCustomRequest(nr, req.method)
                                        : manager()->sendCustomRequest(nr, req.method, req.body);
        response.finalUrl = url;

        connect(reply_, &QNetworkReply::metaDataChanged, this, &Hop::onHead);
        connect(reply_, &QNetworkReply::readyRead, this, &Hop::onData);
        connect(reply_, &QNetworkReply::finished, this, &Hop::onFinished);
        connect(reply_, &QNetworkReply::requestSent, this, [this] { connectTimer_.stop(); });

        failOnTimeout(deadline_, HttpResponse::Error::Timeout, QStringLiteral("timed out"));
        deadline_.start(int(std::clamp<qint64>(remainingMs, 1, std::numeric_limits<int>::max())));
        if (req.connectDeadline.count() > 0) {
            failOnTimeout(connectTimer_, HttpResponse::Error::ConnectTimeout, QStringLiteral("connection timed out"));
            connectTimer_.start(int(req.connectDeadline.count()));
        }
        if (req.headDeadline.count() > 0) {
            failOnTimeout(headTimer_, HttpResponse::Error::Timeout, QStringLiteral("timed out"));
            headTimer_.start(int(req.headDeadline.count()));
        }
        if (req.idleTimeout.count() > 0) { // started by the head, restarted by every slice
            failOnTimeout(idleTimer_, HttpResponse::Error::Timeout, QStringLiteral("timed out"));
            idleTimer_.setInterval(int(std::min<qint64>(req.idleTimeout.count(), std::numeric_limits<int>::max())));
        }
        if (req.flow) {
            flow_ = req.flow;
            reply_->setReadBufferSize(HttpFlow::kReadBuffer);
            connect(flow_, &HttpFlow::resumed, this, &Hop::onData);
        }
        if (takesLargeTurn_) {
            // Bounded, so a body waiting for its turn waits in the peer's socket, not in ours.
            reply_->setReadBufferSize(kSlice);
            waitTurn_.setSingleShot(true);
            waitTurn_.setInterval(20);
            connect(&waitTurn_, &QTimer::timeout, this, &Hop::onData);
        }
        if (QObject* owner = req.owner.get())
            connect(owner, &QObject::destroyed, this,
                    [this] { fail(HttpResponse::Error::Aborted, QStringLiteral("aborted")); });
        if (reply_->isFinished()) // answered before we listened
            QMetaObject::invokeMethod(this, &Hop::onFinished, Qt::QueuedConnection);
    }

    ~Hop() override
    {
        if (reply_) {
            reply_->disconnect(this);
            // Deleting a running reply ends its request without reporting an error. An abort
            // reports one, and a second to Qt when an error status's own error is on its way.
            reply_->deleteLater();
        }
        giveTurnBack();
        IdleConnections::hopEnded();
    }

    bool isDone() const { return done_; }
    HttpResponse response;

Q_SIGNALS:
    void finished();

private:
    void failOnTimeout(QTimer& timer, HttpResponse::Error e, const QString& text)
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, e, text] { fail(e, text); });
    }

    void onHead()
    {
        if (headSeen_ || done_)
            return;
        const QVariant st = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!st.isValid())
            return;
        headSeen_ = true;
        connectTimer_.stop(); // an answer has come, so the request went out
        headTimer_.stop();
        if (idleTimer_.interval() > 0)
            idleTimer_.start();
        response.status = st.toInt();
        for (const auto& pair : reply_->rawHeaderPairs())
            response.headers.append({pair.first, pair.second});
        if (isRedirect())
            return; // its head and body are not the answer
        bool known = false;
        const qint64 declared = response.header("content-length").toLongLong(&known);
        if (known && maxBody_ >= 0 && declared > maxBody_) {
            fail(HttpResponse::Error::TooLarge, QStringLiteral("response too large"));
            return;
        }
        // Room for the whole body at once (and for a JSON reader's padding), within reason: the
        // length is the peer's word.
        if (!(sink_ && *sink_) && known && declared > 0 && declared <= kReserveLimit) {
            response.body.reserve(qsizetype(declared) + 64);
            memory_hint::largePages(response.body.data(), size_t(response.body.capacity()));
        }
        if (headSink_ && *headSink_ && !(*headSink_)(response))
            fail(HttpResponse::Error::Aborted, QStringLiteral("aborted"));
    }

    // A body arrives on the event loop: it is read in slices, each a short step, straight into
    // the answer (sized from Content-Length), so a list of 40 MB never holds the loop.
    void onData()
    {
        if (done_)
            return;
        onHead();
        if (done_)
            return;
        // Held by the flow, nothing is read until it resumes; an end with nothing left is reported now.
        const qint64 available = held() ? 0 : reply_->bytesAvailable();
        if (available > 0) {
            const qint64 take = std::min(available, kSlice);
            if (!hasTurn(received_ + take)) {
                if (idleTimer_.isActive())
                    idleTimer_.start(); // waiting is not the server's silence
                waitTurn_.start();
                return;
            }
            if (idleTimer_.isActive())
                idleTimer_.start();
            received_ += take;
            if (maxBody_ >= 0 && received_ > maxBody_) {
                fail(HttpResponse::Error::TooLarge, QStringLiteral("response too large"));
                return;
            }
            if (isRedirect()) {
                reply_->skip(take); // a redirect's body is not the answer
            } else if (sink_ && *sink_) {
                const QByteArray chunk = reply_->read(take);
                if (!(*sink_)(response, chunk)) {
                    fail(HttpResponse::Error::Aborted, QStringLiteral("aborted"));
                    return;
                }
            } else {
                QByteArray& body = response.body;
                const qsizetype old = body.size();
                if (body.capacity() < old + take) {
                    // A large body of the shared turn gets its whole cap at once, in address space
                    // only: growing it by doubling copied it whole each time, twice its size held.
                    const bool toCap = takesLargeTurn_ && maxBody_ > 0 && old + take > HttpClient::kLargeBody;
                    body.reserve(toCap ? qsizetype(maxBody_) + 64 : std::max<qsizetype>(old + take, old * 2));
                    memory_hint::largePages(body.data() + old, size_t(body.capacity() - old));
                }
                body.resize(old + take);
                const qint64 got = reply_->read(body.data() + old, take);
                body.resize(old + std::max<qint64>(got, 0));
            }
            if (reply_->bytesAvailable() > 0) {
                QMetaObject::invokeMethod(this, &Hop::onData, Qt::QueuedConnection);
                return;
            }
        }
        if (finishing_ && reply_->bytesAvailable() == 0)
            complete();
    }

    void onFinished()
    {
        if (done_)
            return;
        finishing_ = true;
        onData();
    }

    void complete()
    {
        // HTTP error statuses are answers for the caller to read; transport, proxy and protocol
        // failures (a truncated body among them) are not.
        const auto err = reply_->error();
        if (err != QNetworkReply::NoError && (!headSeen_ || !isStatusError(err))) {
            fail(HttpResponse::Error::Network, reply_->errorString());
            return;
        }
        if (cutShort()) {
            fail(HttpResponse::Error::Network, QStringLiteral("Connection closed before the end of the body"));
            return;
        }
        finish();
    }

    // Now and then (a loaded machine, a reader held back by its flow) Qt ends a body that the
    // server's close cut short as if it were whole: the declared length decides.
    bool cutShort() const
    {
        if (headOnly_ || !headSeen_ || isRedirect() || response.status == 204 || response.status == 304)
            return false;
        const QByteArray coding = response.header("content-encoding").trimmed();
        if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
            return false; // Qt inflates it: the length counts other bytes than these
        bool known = false;
        const qint64 declared = response.header("content-length").trimmed().toLongLong(&known);
        return known && received_ < declared;
    }

    bool held() const { return flow_ && flow_->paused(); }

    // Whether the body may grow to this size now: below the large size always; past it, only
    // with the large bodies' turn, taken here when free.
    bool hasTurn(qint64 size)
    {
        if (!takesLargeTurn_ || size <= HttpClient::kLargeBody || isRedirect() || (sink_ && *sink_))
            return true;
        const void* none = nullptr;
        return largeTurn.load() == this || largeTurn.compare_exchange_strong(none, this);
    }
    void giveTurnBack()
    {
        const void* mine = this;
        largeTurn.compare_exchange_strong(mine, nullptr);
    }

public:
    bool isRedirect() const { return headSeen_ && isFollowedRedirect(response.status) && !location().isEmpty(); }
    QUrl location() const { return QUrl(QString::fromUtf8(response.header("location").trimmed())); }

private:
    void fail(HttpResponse::Error e, const QString& text)
    {
        if (done_)
            return;
        response.error = e;
        response.errorText = text;
        // Freed before the turn goes on, not when the caller's thread gets to it: it is no list.
        if (e == HttpResponse::Error::TooLarge)
            response.body = QByteArray();
        finish();
    }

    void finish()
    {
        done_ = true;
        waitTurn_.stop();
        giveTurnBack();
        deadline_.stop();
        connectTimer_.stop();
        headTimer_.stop();
        idleTimer_.stop();
        // The reply ends when the hop goes, a turn later, not here: an error status's own error may
        // still be on its way, and Qt reports an abort before it as a second error.
        if (reply_)
            reply_->disconnect(this);
        // Queued: the waiting coroutine destroys this hop, which must not happen inside its own slot.
        QMetaObject::invokeMethod(this, &Hop::finished, Qt::QueuedConnection);
    }

    QNetworkReply* reply_ = nullptr;
    const HttpClient::ChunkSink* sink_;
    const HttpClient::HeadSink* headSink_;
    qint64 maxBody_;
    bool headOnly_;
    bool takesLargeTurn_;
    QTimer waitTurn_;
    qint64 received_ = 0;
    bool finishing_ = false; // the reply has finished; what it holds is still being read
    static constexpr qint64 kSlice = 2 * 1024 * 1024;
    static constexpr qint64 kReserveLimit = 256LL * 1024 * 1024;
    bool headSeen_ = false;
    bool done_ = false;
    QPointer<HttpFlow> flow_;
    QTimer deadline_;
    QTimer connectTimer_;
    QTimer headTimer_;
    QTimer idleTimer_;
};

QCoro::Task<HttpResponse> exchange(HttpRequest req, const HttpClient::ChunkSink* sink,
                                   const HttpClient::HeadSink* headSink)
{
    HttpResponse out;
    QElapsedTimer clock;
    clock.start();
    QUrl url = req.url;
    for (int hop = 0;; ++hop) {
        if (!HttpClient::isAllowedScheme(url)) {
            out.finalUrl = url;
            out.error = HttpResponse::Error::UnsupportedScheme;
            out.errorText = QStringLiteral("only http and https addresses are allowed");
            co_return out;
        }
        if (req.owner.gone()) {
            out.error = HttpResponse::Error::Aborted;
            out.errorText = QStringLiteral("aborted");
            co_return out;
        }
        const qint64 remaining = req.deadline.count() - clock.elapsed();
        if (remaining <= 0) {
            out.error = HttpResponse::Error::Timeout;
            out.errorText = QStringLiteral("timed out");
            co_return out;
        }
        auto h = std::make_unique<Hop>(req, url, remaining, sink, headSink);
        if (!h->isDone())
            co_await qCoro(h.get(), &Hop::finished);
        if (!h->response.ok() || !h->isRedirect()) {
            out = std::move(h->response);
            co_return out;
        }
        const QUrl next = url.resolved(h->location());
        if (hop + 1 > req.maxRedirects) {
            out = std::move(h->response);
            out.error = HttpResponse::Error::TooManyRedirects;
            out.errorText = QStringLiteral("too many redirects");
            co_return out;
        }
        if (!HttpClient::isAllowedRedirect(url, next)) {
            out = std::move(h->response);
            out.finalUrl = next;
            out.error = HttpResponse::Error::InsecureRedirect;
            out.errorText = QStringLiteral("refused a redirect from https to http");
            co_return out;
        }
        // Credentials meant for one server are not handed to another.
        if (next.host().compare(url.host(), Qt::CaseInsensitive) != 0 || next.port() != url.port() ||
            next.scheme().compare(url.scheme(), Qt::CaseInsensitive) != 0)
            req.headers.removeIf([](const auto& h) {
                return h.first.compare("authorization", Qt::CaseInsensitive) == 0 ||
                       h.first.compare("cookie", Qt::CaseInsensitive) == 0;
            });
        // 303, and 301/302 after a POST, turn into GET as browsers do.
        const int st = h->response.status;
        if (st == 303 || ((st == 301 || st == 302) && req.method == "POST")) {
            req.method = "GET";
            req.body.clear();
        }
        url = next;
    }
}

// The home of exchanges moved off the caller's loop: a thread started on first use whose loop
// ends with the application's, before Qt's own globals go; its manager and replies are never
// destroyed, as they may be in use until then.
QThread* transferThread = nullptr;

void stopTransferThread()
{
    transferThread->quit();
    transferThread->wait();
}

QObject* transferHome()
{
    static QObject* home = [] {
        transferThread = new QThread;
        transferThread->setObjectName(QStringLiteral("http-transfer"));
        transferThread->start();
        qAddPostRoutine(&stopTransferThread);
        auto* o = new QObject;
        o->moveToThread(transferThread);
        return o;
    }();
    return home;
}

struct Handover {
    QPromise<void> done;
    HttpResponse response;
};

// Runs on the transfer thread; the caller's loop learns of the end through the promise.
QCoro::Task<> exchangeFor(HttpRequest req, std::shared_ptr<Handover> to)
{
    std::exception_ptr error;
    try {
        to->response = co_await exchange(std::move(req), nullptr, nullptr);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        to->done.setException(error);
    to->done.finish();
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QString HttpResponse::charsetOf(const QString& contentType)
{
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString cs = p.mid(8).trimmed();
            if (cs.size() >= 2 && (cs.startsWith(QLatin1Char('"')) || cs.startsWith(QLatin1Char('\''))))
                cs = cs.mid(1, cs.size() - 2);
            return cs.toLower();
        }
    }
    return {};
}

QString HttpResponse::decodeBody(const QByteArray& bytes, const QString& contentType)
{
    const QString cs = charsetOf(contentType);
    if (!cs.isEmpty()) {
        if (cs == QLatin1String("utf-8") || cs == QLatin1String("utf8"))
            return QStringDecoder(QStringDecoder::Utf8).decode(bytes); // drops a leading BOM
        if (cs == QLatin1String("iso-8859-1") || cs == QLatin1String("latin1") || cs == QLatin1String("latin-1") ||
            cs == QLatin1String("us-ascii"))
            return QString::fromLatin1(bytes);
        QStringDecoder dec(cs.toLatin1().constData());
        if (dec.isValid())
            return dec.decode(bytes);
        // An unknown charset falls through to the guess below.
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(bytes);
}

bool HttpClient::largeTurnHeld() { return largeTurn.load() != nullptr; }

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    return exchange(std::move(request), nullptr, nullptr);
}

QCoro::Task<HttpResponse> HttpClient::sendOffLoop(HttpRequest request)
{
    // An owner or a flow belongs to the caller's thread: such a request stays there.
    if (request.owner.get() || request.owner.gone() || request.flow) {
        HttpResponse r = co_await send(std::move(request));
        co_return r;
    }
    auto to = std::make_shared<Handover>();
    to->done.start();
    QFuture<void> done = to->done.future();
    QMetaObject::invokeMethod(transferHome(), [request = std::move(request), to]() mutable {
        async::detached(exchangeFor(std::move(request), to));
    });
    co_await done;
    HttpResponse r = std::move(to->response);
    co_return r;
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, ChunkSink onChunk)
{
    return stream(std::move(request), HeadSink(), std::move(onChunk));
}

QCoro::Task<HttpResponse> HttpClient::stream(HttpRequest request, HeadSink onHead, ChunkSink onChunk)
{
    auto sink = std::make_unique<ChunkSink>(std::move(onChunk));
    auto head = std::make_unique<HeadSink>(std::move(onHead));
    HttpResponse r = co_await exchange(std::move(request), sink.get(), head.get());
    co_return r;
}

QCoro::Task<HttpResponse> HttpClient::get(const QUrl& url, std::chrono::milliseconds deadline)
{
    HttpRequest r;
    r.url = url;
    r.deadline = deadline;
    return send(std::move(r));
}

bool HttpClient::isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    const bool fromTls = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool toTls = to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return !fromTls || toTls;
}

bool HttpClient::isAllowedScheme(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (s == QLatin1String("http") || s == QLatin1String("https"));
}

QString HttpClient::encodeQueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

#include "http_client.moc"
