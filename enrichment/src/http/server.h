// The service's HTTP/1.1 server: an epoll event loop per network thread answers what it can at
// once (cached answers, documents); anything that must ask a source is suspended and handed to a
// worker thread, whose blocking call then holds no connection but its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace enrich {

class ThreadPool;

struct HttpRequest {
    std::string method;
    std::string path; // as sent, before "?"
    std::string query; // as sent, after "?" (still percent-encoded)
    std::chrono::steady_clock::time_point arrived;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    const char* contentType = "application/json; charset=utf-8";
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // On a network thread; none: the answer needs slow(), which runs on a worker thread.
    virtual std::optional<HttpResponse> quick(const HttpRequest& request) = 0;
    virtual HttpResponse slow(const HttpRequest& request) = 0;
    // Every answer, once queued (the access log and the counters).
    virtual void answered(const HttpRequest& request, const HttpResponse& response) = 0;
};

struct ServerOptions {
    std::string host = "127.0.0.1"; // a numeric IPv4 or IPv6 address
    uint16_t port = 8091; // 0: any free port
    unsigned networkThreads = 4;
    unsigned workerThreads = 64;
};

class HttpServer {
public:
    HttpServer(HttpHandler& handler, ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts; throws with a reason when it cannot.
    void start();
    // Finishes the jobs in hand, then closes every connection.
    void stop();
    uint16_t port() const { return port_; }

    struct Impl;

private:
    HttpHandler& handler_;
    ServerOptions options_;
    std::unique_ptr<ThreadPool> workers_;
    void* daemon_ = nullptr;
    uint16_t port_ = 0;
};

} // namespace enrich
