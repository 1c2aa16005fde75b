#include "http/server.h"

#include "base/thread_pool.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace enrich {

struct HttpServer::Link {
    int fd = -1;
    // When the request limit started counting (steady clock, ms); kBusy while an answer is
    // worked out or sent.
    std::atomic<int64_t> since{0};
    bool cut = false; // under linksMutex_
    static constexpr int64_t kBusy = -1;
};

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One request, from its first line to its completion.
struct Exchange {
    HttpRequest request;
    HttpResponse response;
    bool headersSeen = false; // the first call (headers only) has been answered
    uint64_t bodyBytes = 0; // of the body so far
    bool handed = false; // suspended and given to a worker
    bool ready = false; // response is set
    bool inHand = false; // read whole: counted until its answer has left
    HttpServer::Link* link = nullptr;
};

void* onUri(void*, const char* uri, struct MHD_Connection* conn)
{
    auto* x = new Exchange;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
        x->link = static_cast<HttpServer::Link*>(info->socket_context);
    x->request.arrived = std::chrono::steady_clock::now();
    const char* q = std::strchr(uri, '?');
    if (q) {
        x->request.path.assign(uri, size_t(q - uri));
        x->request.query.assign(q + 1);
    } else {
        x->request.path.assign(uri);
    }
    return x;
}

// How long a stop waits for answers already queued to leave (a client that reads slowly).
constexpr auto kStopSendWait = std::chrono::seconds(5);
// A request turned away because every worker was busy may come back this much later.
constexpr int kBusyRetrySeconds = 2;

// A body declared longer than the limit, or with a length that does not read (the server has
// already refused a malformed one).
bool declaredTooLong(MHD_Connection* conn)
{
    const char* length = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length)
        return false;
    const std::string_view text(length);
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec != std::errc() || end != text.data() + text.size() || n > kMaxRequestBody;
}

} // namespace

struct HttpServer::Impl {
    static MHD_Result queue(HttpServer& s, MHD_Connection* conn, Exchange& x)
    {
        const HttpResponse& r = x.response;
        // The body of a HEAD answer is left out by the server itself, its length kept.
        MHD_Response* resp =
            MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!resp)
            return MHD_NO;
        MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType);
        MHD_add_response_header(resp, "Cache-Control", "no-store");
        if (r.retryAfterSeconds > 0)
            MHD_add_response_header(resp, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(r.retryAfterSeconds).c_str());
        if (s.closing_.load(std::memory_order_relaxed))
            MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result ok = MHD_queue_response(conn, unsigned(r.status), resp);
        MHD_destroy_response(resp);
        s.handler_.answered(x.request, r);
        return ok;
    }

    static MHD_Result stopping(HttpServer& s, MHD_Connection* conn, Exchange& x)
    {
        x.response = HttpResponse{503, R"({"error":"the service is stopping"})"};
        x.ready = true;
        return queue(s, conn, x);
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* conn, const char*, const char* method, const char*,
                                const char*, size_t* uploadSize, void** context)
    {
        auto& s = *static_cast<HttpServer*>(cls);
        auto* x = static_cast<Exchange*>(*context);
        if (!x)
            return MHD_NO;
        if (x->ready)
            return queue(s, conn, *x);
        if (x->handed)
            return MHD_YES; // a call while a worker holds it: nothing to do yet
        if (!x->headersSeen) {
            // The body, if any, comes next, still inside the request limit. An answer queued
            // before the request is read whole closes the connection after it.
            x->headersSeen = true;
            x->request.method = method;
            if (declaredTooLong(conn)) {
                x->inHand = true;
                s.inHand_++;
                x->response = HttpResponse{413, R"({"error":"a request body is at most 64 KiB"})"};
                x->ready = true;
                return queue(s, conn, *x);
            }
            return MHD_YES;
        }
        if (*uploadSize) {
            // Read and dropped: a body means nothing here. One sent without a length that grows
            // past the limit ends the connection.
            x->bodyBytes += *uploadSize;
            *uploadSize = 0;
            return x->bodyBytes > kMaxRequestBody ? MHD_NO : MHD_YES;
        }
        if (x->link)
            x->link->since = Link::kBusy;
        x->inHand = true;
        s.inHand_++;
        if (x->request.method != "GET" && x->request.method != "HEAD") {
            x->response = HttpResponse{405, R"({"error":"only GET is answered"})"};
            x->ready = true;
            return queue(s, conn, *x);
        }
        if (s.closing_.load(std::memory_order_relaxed))
            return stopping(s, conn, *x);
        if (std::optional<HttpResponse> now = s.handler_.quick(x->request)) {
            x->response = std::move(*now);
            x->ready = true;
            return queue(s, conn, *x);
        }
        {
            // Counted under the lock that stop() sets its flag under: either this job is seen
            // by stop(), or it is never handed.
            std::lock_guard lock(s.workMutex_);
            if (s.stopping_)
                return stopping(s, conn, *x);
            ++s.handed_;
        }
        x->handed = true;
        MHD_suspend_connection(conn);
        s.workers_->submit(
            [&s, conn, x] {
                try {
                    x->response = s.handler_.slow(x->request);
                } catch (const std::exception&) {
                    x->response = HttpResponse{500, R"({"error":"internal error"})"};
                }
                handBack(s, conn, *x);
            },
            x->request.arrived + s.options_.startWithin,
            [&s, conn, x] {
                x->response = HttpResponse{503, R"({"error":"the service is busy"})"};
                x->response.retryAfterSeconds = kBusyRetrySeconds;
                handBack(s, conn, *x);
            });
        return MHD_YES;
    }

    // The answer of a handed job goes back to its connection's network thread.
    static void handBack(HttpServer& s, MHD_Connection* conn, Exchange& x)
    {
        x.ready = true;
        MHD_resume_connection(conn);
        std::lock_guard lock(s.workMutex_);
        if (--s.handed_ == 0)
            s.workDone_.notify_all();
    }

    // Once the server is stopping, a new connection is closed as soon as it is taken.
    static MHD_Result onAccept(void* cls, const sockaddr*, socklen_t)
    {
        return static_cast<HttpServer*>(cls)->closing_.load() ? MHD_NO : MHD_YES;
    }

    static void onCompleted(void* cls, struct MHD_Connection*, void** context, enum MHD_RequestTerminationCode)
    {
        auto* x = static_cast<Exchange*>(*context);
        if (x && x->inHand)
            static_cast<HttpServer*>(cls)->inHand_--;
        if (x && x->link)
            x->link->since = nowMs();
        delete x;
        *context = nullptr;
    }

    static void onConnection(void* cls, MHD_Connection* conn, void** socketContext,
                             enum MHD_ConnectionNotificationCode code)
    {
        auto& s = *static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* link = new Link;
            if (const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD))
                link->fd = info->connect_fd;
            link->since = nowMs();
            *socketContext = link;
            std::lock_guard lock(s.linksMutex_);
            s.links_.insert(link);
            return;
        }
        // Called before the server closes the socket: once out of the set, its number is not
        // touched again.
        auto* link = static_cast<Link*>(*socketContext);
        if (!link)
            return;
        {
            std::lock_guard lock(s.linksMutex_);
            s.links_.erase(link);
        }
        delete link;
        *socketContext = nullptr;
    }
};

HttpServer::HttpServer(HttpHandler& handler, ServerOptions options) : handler_(handler), options_(std::move(options)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start()
{
    sockaddr_storage addr{};
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, options_.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
    } else if (inet_pton(AF_INET6, options_.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options_.port);
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("\"listen\": " + options_.host + " is not a numeric IP address");
    }
    workers_ = std::make_unique<ThreadPool>(options_.workerThreads);
    MHD_Daemon* d =
        MHD_start_daemon(flags, options_.port, &Impl::onAccept, this, &Impl::onRequest, this, MHD_OPTION_SOCK_ADDR,
                         reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_THREAD_POOL_SIZE,
                         std::max(1u, options_.networkThreads), MHD_OPTION_URI_LOG_CALLBACK, &onUri, nullptr,
                         MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
                         &Impl::onConnection, this, MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_CONNECTION_LIMIT,
                         8192u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, std::max(1u, options_.perAddressConnections),
                         // HTTP/1.1 without "Host" is 400.
                         MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
    if (!d) {
        workers_.reset();
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                                 " (in use, or not an address of this machine)");
    }
    daemon_ = d;
    {
        std::lock_guard lock(linksMutex_);
        watching_ = true;
    }
    watcher_ = std::thread([this] { watchRequests(); });
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : options_.port;
}

void HttpServer::stop()
{
    if (!daemon_)
        return;
    auto* d = static_cast<MHD_Daemon*>(daemon_);
    // New connections are refused by the accept policy rather than by quiescing: quiescing takes
    // the listening socket out of each network thread's epoll set while a thread at its
    // connection limit may be doing the same, and the library aborts when the second removal fails.
    closing_ = true;
    {
        std::unique_lock lock(workMutex_);
        stopping_ = true;
        // Every job ends by its deadline and resumes its connection; none is handed after this.
        workDone_.wait(lock, [this] { return handed_ == 0; });
    }
    // The answers they made, and any 503 queued meanwhile, leave before the connections close.
    const auto until = std::chrono::steady_clock::now() + kStopSendWait;
    while (inHand_.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard lock(linksMutex_);
        watching_ = false;
    }
    linksWake_.notify_all();
    watcher_.join();
    MHD_stop_daemon(d);
    daemon_ = nullptr;
    // Only now, with no network thread left to hand it a job.
    workers_.reset();
}

// The server's own time-out counts from the last byte, so a client sending a byte a second would
// hold its connection for ever: this one counts from the connection's start or its last answer
// until the request, head and body, is read whole.
void HttpServer::watchRequests()
{
    const int64_t limit = int64_t(std::max(1u, options_.requestHeadSeconds)) * 1000;
    const auto period = std::chrono::milliseconds(std::min<int64_t>(250, limit / 4));
    std::unique_lock lock(linksMutex_);
    while (watching_) {
        linksWake_.wait_for(lock, period);
        const int64_t now = nowMs();
        for (Link* link : links_) {
            const int64_t since = link->since.load();
            if (link->cut || since == Link::kBusy || now - since < limit || link->fd < 0)
                continue;
            // The server sees the end of the stream and closes the connection on its own thread.
            ::shutdown(link->fd, SHUT_RDWR);
            link->cut = true;
        }
    }
}

} // namespace enrich
