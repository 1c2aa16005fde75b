#include "http/server.h"

#include "service/thread_pool.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>

namespace enrich {

namespace {

// One request, from its first line to its completion.
struct Exchange {
    HttpRequest request;
    HttpResponse response;
    bool headersSeen = false; // the first call (headers only) has been answered
    bool handed = false; // suspended and given to a worker
    bool ready = false; // response is set
};

void* onUri(void*, const char* uri, struct MHD_Connection*)
{
    auto* x = new Exchange;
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

void onCompleted(void*, struct MHD_Connection*, void** context, enum MHD_RequestTerminationCode)
{
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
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
        const MHD_Result ok = MHD_queue_response(conn, unsigned(r.status), resp);
        MHD_destroy_response(resp);
        s.handler_.answered(x.request, r);
        return ok;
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
            // An answer queued before the request is read whole closes the connection after it;
            // the next call comes once the request is complete.
            x->headersSeen = true;
            return MHD_YES;
        }
        if (*uploadSize) {
            *uploadSize = 0; // a body on a GET means nothing here
            return MHD_YES;
        }
        x->request.method = method;
        if (x->request.method != "GET" && x->request.method != "HEAD") {
            x->response = HttpResponse{405, R"({"error":"only GET is answered"})"};
            x->ready = true;
            return queue(s, conn, *x);
        }
        if (std::optional<HttpResponse> now = s.handler_.quick(x->request)) {
            x->response = std::move(*now);
            x->ready = true;
            return queue(s, conn, *x);
        }
        x->handed = true;
        MHD_suspend_connection(conn);
        s.workers_->submit([&s, conn, x] {
            try {
                x->response = s.handler_.slow(x->request);
            } catch (const std::exception&) {
                x->response = HttpResponse{500, R"({"error":"internal error"})"};
            }
            x->ready = true;
            MHD_resume_connection(conn);
        });
        return MHD_YES;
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
        MHD_start_daemon(flags, options_.port, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_SOCK_ADDR,
                         reinterpret_cast<sockaddr*>(&addr), MHD_OPTION_THREAD_POOL_SIZE,
                         std::max(1u, options_.networkThreads), MHD_OPTION_URI_LOG_CALLBACK, &onUri, nullptr,
                         MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, 60u,
                         MHD_OPTION_CONNECTION_LIMIT, 8192u, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
    if (!d) {
        workers_.reset();
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                                 " (in use, or not an address of this machine)");
    }
    daemon_ = d;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : options_.port;
}

void HttpServer::stop()
{
    if (!daemon_)
        return;
    auto* d = static_cast<MHD_Daemon*>(daemon_);
    MHD_quiesce_daemon(d);
    workers_.reset(); // every suspended connection is resumed by its job
    MHD_stop_daemon(d);
    daemon_ = nullptr;
}

} // namespace enrich
