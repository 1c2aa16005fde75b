/*
 * Runs connection probes for one provider account in a fixed order and turns each outcome into a
 * row with a state and a detail text. Probes report failure by throwing; runChecks catches that,
 * and ends the run early only when the internet or the name check fails. openTcp and resolve work
 * on sockets and DNS directly, while fetch carries the HTTP probes under Clock timers that abort a
 * request by destroying its owner. Rows are shared pointers, so the list given to the update
 * handler and the one returned at the end refer to the same checks.
 */
#include "diagnostics_service.h"

#include "base/clock.h"
#include "base/completion.h"
#include "base/http_client.h"
#include "base/version.h"
#include "services/db/db_service.h"
#include "services/downloads/download_service.h"
#include "services/provider/xtream_request_ladder.h"
#include "services/user/account_check.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTcpSocket>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// Carries a message for the user as UTF-8; the err helper in runChecks reads what() back as UTF-8,
// so accented or dashed text survives the trip.
struct ProbeFailure : std::runtime_error {
    explicit ProbeFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Whole seconds, rounded down: a limit of 2500 ms reads "2".
QString seconds(DiagnosticsService::Ms limit) { return QString::number(limit.count() / 1000); }
QString noConnection(DiagnosticsService::Ms limit)
{
    return QStringLiteral("No connection within %1 s").arg(seconds(limit));
}
QString noAnswer(DiagnosticsService::Ms limit) { return QStringLiteral("No answer within %1 s").arg(seconds(limit)); }

// Opens a TCP connection and closes it at once; throws with the socket's reason.
QCoro::Task<void> openTcp(QString host, quint16 port, DiagnosticsService::Ms limit)
{
    QTcpSocket socket;
    async::Completion<QString> done; // "" once connected, else why not
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [done]() mutable { done.complete(QString()); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [done, &socket]() mutable {
        // An empty string means "connected" to the waiting coroutine, so a socket error without a
        // text must be given one or it would count as success.
        const QString why = socket.errorString();
        done.complete(why.isEmpty() ? QStringLiteral("connection failed") : why);
    });
    const quint64 timer =
        Clock::callAfter(limit, &socket, [done, limit]() mutable { done.complete(noConnection(limit)); });
    // Started only after the handlers and the timer are in place, so that an outcome reported at
    // once is not lost.
    socket.connectToHost(host, port);
    const QString failure = co_await done;
    Clock::cancel(timer);
    // Drops the connection without a closing handshake, and also stops an attempt that is still
    // pending after the time limit.
    socket.abort();
    if (!failure.isEmpty())
        throw ProbeFailure(failure);
}

// The first address of host, or none when the resolver knows the name but gives no address.
QCoro::Task<std::optional<QHostAddress>> resolve(QString host, DiagnosticsService::Ms limit)
{
    // Without a host there is nothing to look up; runChecks reports this the same way as a name
    // that has no address.
    if (host.isEmpty())
        co_return std::nullopt;
    // Both callbacks are tied to this object, so neither can run once the coroutine's frame is
    // gone.
    QObject context;
    async::Completion<std::optional<QHostInfo>> done; // none: timed out
    const int id =
        QHostInfo::lookupHost(host, &context, [done](const QHostInfo& info) mutable { done.complete(info); });
    // The system resolver has no limit of its own; a blocked DNS must not hold the run.
    const quint64 timer = Clock::callAfter(limit, &context, [done, id]() mutable {
        // The lookup is called off before the wait is completed, so a late answer does not follow
        // the timeout.
        QHostInfo::abortHostLookup(id);
        done.complete(std::nullopt);
    });
    const std::optional<QHostInfo> info = co_await done;
    Clock::cancel(timer);
    if (!info)
        throw ProbeFailure(QStringLiteral("No answer from the resolver within %1 s").arg(seconds(limit)));
    // A resolver error throws with its own reason, whereas an empty address list without an error
    // returns none, and the caller words the two differently.
    if (info->error() != QHostInfo::NoError)
        throw ProbeFailure(info->errorString());
    if (info->addresses().isEmpty())
        co_return std::nullopt;
    co_return info->addresses().first();
}

// One GET that also ends on Clock: the head within connect + head, then the body within `body`.
struct Exchange {
    HttpResponse response;
    bool headSeen = false;
    bool bodyTimedOut = false;
};

struct Limits {
    DiagnosticsService::Ms connect;
    DiagnosticsService::Ms head;
    DiagnosticsService::Ms body;
};

// Two timers take turns on one id: the first covers connect plus head, and the head sink replaces
// it with one for the body. Whichever fires destroys the watch object that owns the request, which
// aborts it and wakes the co_await below. The flags in the result then tell the caller how far the
// exchange got.
QCoro::Task<Exchange> fetch(QString url, Limits limits, qint64 maxBytes, HttpClient::HeadSink onHead,
                            HttpClient::ChunkSink onChunk)
{
    HttpRequest req;
    req.url = QUrl(url);
    req.headers = {{"User-Agent", XtreamRequestLadder::agent(1)}};
    req.connectDeadline = limits.connect;
    req.headDeadline = limits.head;
    // The request's own overall deadline is the sum of the three phases, so it is never shorter
    // than the two Clock timers taken together.
    req.deadline = limits.connect + limits.head + limits.body;
    req.maxBodyBytes = maxBytes;
    // The probe owns its exchange: ending the watch aborts it.
    auto watch = std::make_unique<QObject>();
    req.owner = watch.get();
    // Shared between this coroutine and the callbacks, which set the flags while the coroutine is
    // suspended.
    auto out = std::make_shared<Exchange>();
    // The id changes when the head arrives, so it is shared; the cancel after the wait must reach
    // the timer that is current then.
    auto timer = std::make_shared<quint64>(0);
    std::unique_ptr<QObject>* watchSlot = &watch;
    *timer = Clock::callAfter(limits.connect + limits.head, watch.get(), [watchSlot] { watchSlot->reset(); });
    HttpClient::HeadSink head = [out, timer, watchSlot, limits, onHead](const HttpResponse& r) {
        out->headSeen = true;
        // Without this the head timer would stay armed and could end an exchange whose body is
        // still within its own limit.
        Clock::cancel(*timer);
        *timer = Clock::callAfter(limits.body, watchSlot->get(), [out, watchSlot] {
            out->bodyTimedOut = true;
            watchSlot->reset();
        });
        // The caller's sink decides last whether the body is wanted; by then headSeen is already
        // set, so a refused body still counts as an answered request.
        return onHead(r);
    };
    auto exchange = HttpClient::stream(std::move(req), std::move(head), std::move(onChunk));
    // Only the response is replaced here; headSeen and bodyTimedOut keep what the callbacks wrote.
    out->response = co_await exchange;
    Clock::cancel(*timer);
    Exchange result = *out;
    co_return result;
}

// Why an exchange ended before its head.
QString headFailure(const Exchange& x, const Limits& limits)
{
    const HttpResponse& r = x.response;
    if (r.error == HttpResponse::Error::ConnectTimeout)
        return noConnection(limits.connect);
    // Aborted is treated as a timeout because a Clock limit ends the exchange by destroying its
    // owner, which shows up as an abort and not as the client's own Timeout.
    if (r.error == HttpResponse::Error::Timeout || r.error == HttpResponse::Error::Aborted)
        return noAnswer(limits.head);
    return r.errorText.isEmpty() ? QStringLiteral("request failed") : r.errorText;
}

// Check 4: the status of the base address; a first piece of the body is read and dropped.
QCoro::Task<int> serverStatus(QString url)
{
    const Limits limits{DiagnosticsService::kServerConnect, DiagnosticsService::kServerHead,
                        DiagnosticsService::kServerChunk};
    // The chunk sink returns false to end the exchange at the first piece. Any error that follows
    // from this is ignored, since only headSeen is tested afterwards.
    auto fetching = fetch(
        url, limits, -1, [](const HttpResponse&) { return true; },
        [](const HttpResponse&, const QByteArray&) { return false; });
    const Exchange x = co_await fetching;
    if (!x.headSeen)
        throw ProbeFailure(headFailure(x, limits));
    // Any status is returned, even 404 or 503; the caller decides what it means.
    co_return x.response.status;
}

// Check 5a: whether the playlist's first piece says "#EXTM3U" under a 200.
QCoro::Task<bool> playlistLoads(QString url)
{
    const Limits limits{DiagnosticsService::kPlaylistConnect, DiagnosticsService::kPlaylistHead,
                        DiagnosticsService::kPlaylistChunk};
    // The sinks are moved into the request, so what they find is kept in shared objects that can
    // still be read after the wait.
    auto chunk = std::make_shared<QString>();
    auto malformed = std::make_shared<bool>(false);
    auto fetching = fetch(
        url, limits, -1, [](const HttpResponse&) { return true; },
        [chunk, malformed](const HttpResponse&, const QByteArray& bytes) {
            // One fresh decoder serves the single piece that is read. A character cut off at the
            // end of the piece is held back by the decoder and does not count as an error.
            QStringDecoder utf8(QStringDecoder::Utf8);
            *chunk = utf8.decode(bytes);
            *malformed = utf8.hasError();
            return false;
        });
    const Exchange x = co_await fetching;
    if (!x.headSeen)
        throw ProbeFailure(headFailure(x, limits));
    if (*malformed)
        throw ProbeFailure(QStringLiteral("the playlist is not valid UTF-8"));
    // A failure after the head (a dropped connection) leaves the chunk as it was: "" or the first piece.
    co_return x.response.status == 200 && chunk->contains(QLatin1String("#EXTM3U"));
}

// Check 5b: the account document, a JSON object.
QCoro::Task<Json> accountDocument(QString url)
{
    const Limits limits{DiagnosticsService::kAccountConnect, DiagnosticsService::kAccountHead,
                        DiagnosticsService::kAccountBody};
    auto body = std::make_shared<QByteArray>();
    // The head sink refuses the body unless the status is 200, so an error page is not collected.
    // The chunk sink returns true to keep reading, because the whole document is needed for
    // parsing.
    auto fetching = fetch(
        url, limits, DiagnosticsService::kAccountMaxBytes, [](const HttpResponse& head) { return head.status == 200; },
        [body](const HttpResponse&, const QByteArray& bytes) {
            body->append(bytes);
            return true;
        });
    const Exchange x = co_await fetching;
    // A declared length past the bound ends the exchange with the head, before the head sink.
    const bool tooLarge = x.response.error == HttpResponse::Error::TooLarge;
    if (!x.headSeen && !tooLarge)
        throw ProbeFailure(headFailure(x, limits));
    // Tested before the transport errors, so that a refused login is reported by its status: a 403
    // throws "HTTP 403", a text runChecks later searches for the code.
    if (x.response.status != 200)
        throw ProbeFailure(QStringLiteral("HTTP %1").arg(x.response.status));
    if (x.bodyTimedOut || tooLarge)
        throw ProbeFailure(noAnswer(limits.head));
    // Covers what remains after a 200 head, such as a connection lost partway; without it a
    // partial body would go to the parser and be reported as bad JSON.
    if (!x.response.ok())
        throw ProbeFailure(x.response.errorText);
    QString failure;
    std::optional<Json> doc = DiagnosticsService::accountJson(*body, failure);
    if (!doc)
        throw ProbeFailure(failure);
    co_return std::move(*doc);
}

QCoro::Task<void> openDatabase()
{
    co_await DbService::hasData(); // opening is what counts, not whether it holds a catalogue
}

// A check that has no measured time reads "0".
QString msText(const DiagCheck& c) { return QString::number(c.ms.value_or(0)); }

// The config and the handler are taken by value because the coroutine outlives the call that
// started it. The helper lambdas capture by reference, which holds only while they stay inside
// this frame.
QCoro::Task<DiagChecks> runChecks(XtreamConfig config, DiagnosticsService::UpdateHandler onUpdate)
{
    DiagChecks list;
    // The handler is optional and gets the whole list at each change, not just the changed row.
    const auto publish = [&] {
        if (onUpdate)
            onUpdate(list);
    };
    // The row is added and published before its probe starts, so a listener can show it as under
    // way; finish later changes the same object in place.
    const auto begin = [&](const QString& name) {
        auto check = std::make_shared<DiagCheck>();
        check->name = name;
        list.append(check);
        publish();
        return check;
    };
    // State and detail are both set before publishing, so the handler does not see a new state
    // with the old text.
    const auto finish = [&](const DiagCheckPtr& check, CheckState state, const QString& detail) {
        check->state = state;
        // Texts that came from outside may carry the account's credentials.
        check->detail = AccountCheck::mask(detail, config);
        publish();
    };
    const auto err = [&](const std::exception& e) {
        // Masked before it is shortened: cutting first could leave half a credential at the end,
        // which the mask would no longer recognise.
        return DiagnosticsService::shortFailure(AccountCheck::mask(QString::fromUtf8(e.what()), config));
    };
    const auto ms = [](const DiagCheckPtr& check) { return msText(*check); };

    // Host and port both come from the base address, so the name check and the port check look at
    // the same server.
    const QString host = DiagnosticsService::baseUrl(config).host();
    const int port = DiagnosticsService::portOf(config);

    {
        auto check = begin(QStringLiteral("Internet connection"));
        try {
            const auto [resolver, resolverPort] = DownloadService::probeAddress();
            co_await DiagnosticsService::timed(check,
                                               openTcp(resolver, resolverPort, DiagnosticsService::kInternetConnect));
            finish(check, CheckState::pass, QStringLiteral("Online (%1ms)").arg(ms(check)));
        } catch (const std::exception& e) {
            finish(check, CheckState::fail, QStringLiteral("No internet \u2014 check Wi-Fi/Ethernet. ") + err(e));
            // With no internet the later network checks would only repeat this failure, so the run
            // ends with a single row.
            co_return list;
        }
    }
    {
        auto check = begin(QStringLiteral("Provider address (%1)").arg(host));
        try {
            const std::optional<QHostAddress> address =
                co_await DiagnosticsService::timed(check, resolve(host, DiagnosticsService::kResolve));
            if (!address) {
                // The resolver answered but gave no address, which is a failure without an
                // exception; the run ends here just as it does when the lookup throws.
                finish(check, CheckState::fail, QStringLiteral("Host did not resolve \u2014 check the URL spelling."));
                co_return list;
            }
            finish(check, CheckState::pass, QStringLiteral("%1 (%2ms)").arg(address->toString(), ms(check)));
        } catch (const std::exception& e) {
            finish(
                check, CheckState::fail,
                QStringLiteral("Cannot resolve \"%1\". Provider down, wrong URL, or DNS blocked by ISP. ").arg(host) +
                    err(e));
            co_return list;
        }
    }
    {
        auto check = begin(QStringLiteral("Port %1 reachable").arg(port));
        try {
            co_await DiagnosticsService::timed(check, openTcp(host, quint16(port), DiagnosticsService::kPortConnect));
            finish(check, CheckState::pass, QStringLiteral("Open (%1ms)").arg(ms(check)));
        } catch (const std::exception& e) {
            // Unlike the two checks before it, a failure here does not end the run: the server,
            // account and database checks still follow.
            finish(check, CheckState::fail,
                   QStringLiteral("Port %1 blocked. Likely a firewall (Windows Defender / antivirus), the ISP blocking "
                                  "IPTV, or the provider is offline. Try a VPN. ")
                           .arg(port) +
                       err(e));
        }
    }
    {
        auto check = begin(QStringLiteral("Provider server responds"));
        try {
            const int status = co_await DiagnosticsService::timed(check, serverStatus(config.baseUrl()));
            // An answer below 500 passes, even a 404, because this check asks only whether the
            // server responds; 500 and above is a warning, not a failure.
            finish(check, status >= 500 ? CheckState::warn : CheckState::pass,
                   QStringLiteral("HTTP %1 (%2ms)").arg(status).arg(ms(check)));
        } catch (const std::exception& e) {
            finish(check, CheckState::fail,
                   QStringLiteral("Server not answering on HTTP. Firewall or provider issue. ") + err(e));
        }
    }
    // A playlist source has no account document to read, so exactly one of the two checks runs.
    // The playlist check fetches config.server as the complete address.
    if (config.isM3u()) {
        auto check = begin(QStringLiteral("Playlist download"));
        try {
            const bool loads = co_await DiagnosticsService::timed(check, playlistLoads(config.server));
            if (loads)
                finish(check, CheckState::pass, QStringLiteral("Playlist loads (%1ms)").arg(ms(check)));
            else
                finish(check, CheckState::fail, QStringLiteral("Playlist did not return M3U data."));
        } catch (const std::exception& e) {
            finish(check, CheckState::fail, QStringLiteral("Playlist download failed. ") + err(e));
        }
    } else {
        auto check = begin(QStringLiteral("Account / login"));
        try {
            const Json doc = co_await DiagnosticsService::timed(check, accountDocument(config.apiUrl()));
            // Called after the timed wait because the text it builds quotes check.ms.
            DiagnosticsService::accountRules(*check, doc);
            // accountRules has already written both fields; passing them through finish masks the
            // server's status text and publishes the row.
            finish(check, check->state, check->detail);
        } catch (const std::exception& e) {
            const QString text = err(e);
            // The codes are looked for in the message text because the exception carries no
            // separate status: "HTTP 403" selects the blocked wording, while "HTTP 404" falls
            // through to the login wording.
            const bool blocked = text.contains(QLatin1String("885")) || text.contains(QLatin1String("403")) ||
                                 text.contains(QLatin1String("456"));
            finish(check, CheckState::fail,
                   (blocked ? QStringLiteral("Provider blocked the request (they filter unknown players / too many "
                                             "connections). ")
                            : QStringLiteral("Login failed \u2014 wrong URL or credentials, or provider down. ")) +
                       text);
        }
    }
    {
        // Needs no network, so it also runs after a failed port, server or account check, though
        // not after either of the early returns above.
        auto check = begin(QStringLiteral("Local database"));
        try {
            co_await DiagnosticsService::timed(check, openDatabase());
            finish(check, CheckState::pass, QStringLiteral("OK (%1ms)").arg(ms(check)));
        } catch (const std::exception& e) {
            finish(check, CheckState::fail,
                   QStringLiteral("Database failed to open \u2014 the app cannot store the catalog. ") + err(e));
        }
    }
    co_return list;
}

} // namespace

// Not a coroutine itself: it copies config into runChecks, so the returned task does not refer to
// this service object.
QCoro::Task<DiagChecks> DiagnosticsService::run(UpdateHandler onUpdate) const
{
    return runChecks(config, std::move(onUpdate));
}

QUrl DiagnosticsService::baseUrl(const XtreamConfig& config) { return QUrl(config.baseUrl()); }

int DiagnosticsService::portOf(const XtreamConfig& config)
{
    const QUrl base = baseUrl(config);
    if (base.port() >= 0)
        return base.port();
    return base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QString DiagnosticsService::report(const DiagChecks& checks, const XtreamConfig& config)
{
    QString out;
    const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("Quendal diagnostics"));
    line(AppVersion::full());
    line(QStringLiteral("Platform: ") + AppVersion::platform() + QLatin1Char(' ') + QSysInfo::prettyProductName());
    // Only the host is printed, which leaves out any user name, path or query in the address.
    line(QStringLiteral("Provider: ") + baseUrl(config).host());
    line(QString());
    for (const DiagCheckPtr& c : checks) {
        // Indexed by the numeric value of CheckState, so the order here must match the enum, and a
        // new state needs a tag of its own or the read goes past the end.
        static const char* const kTags[] = {"PASS", "WARN", "FAIL", "\u2026"};
        line(QStringLiteral("[") + QString::fromUtf8(kTags[int(c->state)]) + QStringLiteral("] ") + c->name +
             QStringLiteral(" \u2014 ") + c->detail);
    }
    // The report leaves the app (pasted to support): nothing in it may carry the password.
    return AccountCheck::mask(out, config);
}
