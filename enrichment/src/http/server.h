// The service's HTTP/1.1 server: an epoll event loop per network thread answers what it can at
// once (cached answers, documents); anything that must ask a source is suspended and handed to a
// worker thread, whose blocking call then holds no connection but its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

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
    int retryAfterSeconds = 0; // 0: no "Retry-After"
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
    // Connections one client address may hold at once; more are closed as they come.
    unsigned perAddressConnections = 32;
    // A request, head and body, must arrive within this of the connection's start or of its last
    // answer; never counted while an answer is being worked out or sent.
    unsigned requestHeadSeconds = 10;
    // A request that waits longer than this from its arrival for a worker is answered 503 at
    // once: with the sources' deadline after it, every answer stays inside the app's 10 s.
    std::chrono::milliseconds startWithin{7000};
};

// A request body is never read for its meaning: one declared longer than this is refused at once,
// a longer one sent without a length is cut.
constexpr uint64_t kMaxRequestBody = 64 << 10;

class HttpServer {
public:
    HttpServer(HttpHandler& handler, ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts; throws with a reason when it cannot.
    void start();
    // Takes no new work (a request that comes now is answered 503 and its connection closed),
    // lets the answers in hand finish and leave, then closes every connection and frees the
    // workers. Safe to call from any thread but the server's own, once.
    void stop();
    uint16_t port() const { return port_; }

    struct Impl;
    struct Link; // one open connection, as the request limit sees it

private:
    void watchRequests();

    HttpHandler& handler_;
    ServerOptions options_;
    std::unique_ptr<ThreadPool> workers_;
    void* daemon_ = nullptr;
    uint16_t port_ = 0;

    std::mutex workMutex_;
    std::condition_variable workDone_;
    bool stopping_ = false; // under workMutex_
    size_t handed_ = 0; // jobs given to a worker and not yet resumed, under workMutex_
    std::atomic<bool> closing_{false}; // set first on stopping; read without the lock on every answer and accept
    std::atomic<size_t> inHand_{0}; // requests read whole whose answer has not left yet

    std::mutex linksMutex_;
    std::condition_variable linksWake_;
    std::unordered_set<Link*> links_; // under linksMutex_, as are the two below
    bool watching_ = false;
    std::thread watcher_;
};

} // namespace enrich
