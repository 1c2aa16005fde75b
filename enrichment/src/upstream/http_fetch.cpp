/*
 * Fetches one address with libcurl under a deadline and a size cap, and builds the addresses to
 * fetch. httpGet reports failures in its result: an HTTP error status is still a completed fetch,
 * whereas a failed transfer has status 0, no body and an error text. Each thread keeps one curl
 * handle, whose options are set afresh per call. address and percentEncode compose the query, and
 * masked blanks a secret out of a text.
 */
#include "upstream/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace enrich::upstream {

namespace {

constexpr long kConnectCapMs = 5000;

// curl_global_init is not thread-safe; the first fetch of the process does it once.
void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: its connection cache keeps TMDB's TLS sessions alive between
// calls of the same worker.
struct ThreadHandle {
    CURL* curl = nullptr;
    ThreadHandle()
    {
        initOnce();
        curl = curl_easy_init();
    }
    ~ThreadHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
};

// Where writeBody puts the data and how much it may take; overflow tells httpGet why the transfer
// was ended.
struct Sink {
    std::string* body;
    size_t cap;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Tested before appending, so the body does not grow past cap: with a cap of 100 and 90 bytes
    // held, a piece of 20 is refused whole.
    if (sink->body->size() + n > sink->cap) {
        sink->overflow = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body->append(data, n);
    return n;
}

bool hasHttpScheme(std::string_view url)
{
    auto starts = [&url](std::string_view p) {
        return url.size() > p.size() && std::equal(p.begin(), p.end(), url.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b;
               });
    };
    return starts("http://") || starts("https://");
}

} // namespace

FetchResult httpGet(const FetchRequest& request)
{
    FetchResult result;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - SteadyClock::now()).count();
    // Must be ruled out here, because libcurl takes a timeout of 0 as no timeout at all. Less than
    // a whole millisecond left rounds down to 0 and counts as passed.
    if (remaining <= 0) {
        result.timedOut = true;
        result.error = "deadline passed before the request";
        return result;
    }
    if (!hasHttpScheme(request.url)) {
        result.error = "not an http(s) address";
        return result;
    }
    thread_local ThreadHandle handle;
    CURL* curl = handle.curl;
    if (!curl) {
        result.error = "no HTTP client";
        return result;
    }
    // Clears the options of the thread's previous call, which pointed to that call's sink and
    // error buffer, but keeps the open connections.
    curl_easy_reset(curl);

    // libcurl does not copy the list, so it is freed after the transfer and not before.
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    Sink sink{&result.body, request.maxBodyBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is answered as it is (a 3xx, the source's failure): followed, it could lead
    // anywhere, https to http included, and its answer would be kept.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would not work in a process with
    // many threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(remaining));
    // With 8000 ms left, connecting may take 5000; with 2000 left, 2000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(long(remaining), kConnectCapMs));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "quendal-enrichment");

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);

    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        curl_off_t retryAfter = -1;
        if (curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter >= 0)
            result.retryAfterSeconds = long(retryAfter);
        return result;
    }
    // Whatever arrived before the failure is dropped, so a cut-off body cannot be taken for a
    // whole one.
    result.status = 0;
    result.body.clear();
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    // Tested first because writeBody's refusal reaches curl as a mere write error, whose text
    // would not mention the size.
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED)
        result.error = "answer larger than " + std::to_string(request.maxBodyBytes) + " bytes";
    else
        result.error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    return result;
}

std::string address(std::string base, std::string_view path, const QueryItems& items)
{
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    base += path;
    char separator = '?';
    for (const auto& [key, value] : items) {
        base += separator;
        base += key;
        base += '=';
        base += percentEncode(value);
        separator = '&';
    }
    return base;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a space "%20".
std::string percentEncode(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        // Unsigned, or bytes above 0x7f could give a negative index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        // A comma may stand in a query as it is, and TMDB documents its lists that way
        // ("append_to_response=credits,release_dates").
        const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                c == '-' || c == '_' || c == '.' || c == '~' || c == ',';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string masked(std::string text, std::string_view secret)
{
    // An empty secret would be found at every position, and the loop below would keep inserting.
    if (secret.empty())
        return text;
    // The search resumes behind the three asterisks just written, so even a secret made of
    // asterisks cannot match its own mask again.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

} // namespace enrich::upstream
