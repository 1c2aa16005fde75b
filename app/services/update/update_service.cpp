/*
 * Fetches the version document and turns it into an offer if it beats the installed build. check()
 * does the network part under a deadline and passes the body as UTF-8 to offer(), which does no
 * I/O and can be called with any document. The skipped build is a separate question: check() does
 * not look at it, so the caller has to ask isSkipped().
 */
#include "update_service.h"

#include "base/clock.h"
#include "base/http_client.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "base/version.h"
#include "models/json_fields.h"
#include "platform/url_opener.h"
#include "readers/json_depth.h"
#include "services/enrichment/enrichment_endpoint.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kDeadline = 8s;

// An object under key, or nullptr when absent or null; false when it is there as something else.
bool objectAt(const Json& parent, const std::string& key, const Json*& out)
{
    out = nullptr;
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return true;
    if (!it->is_object())
        return false;
    out = &*it;
    return true;
}

// A missing or non-numeric part counts as 0: "1.2" compares like "1.2.0", and the last part of
// "1.2.3-beta" is 0, not 3.
int versionPart(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const int v = parts[i].toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// Compares numbers, not text: "1.10.0" is greater than "1.9.9" because 10 > 9 decides at the
// second part. Equal versions give false, and a fourth part is ignored.
bool UpdateService::semverGreater(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const int x = versionPart(pa, i);
        const int y = versionPart(pb, i);
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateInfo> UpdateService::offer(const QByteArray& document, const QString& installedVersion,
                                               int installedBuild)
{
    // Nesting is checked before the parser runs, so a very deep document is turned away without
    // being parsed.
    if (json_depth::exceeds(std::string_view(document.constData(), size_t(document.size()))))
        return std::nullopt;
    // With exceptions switched off, a syntax error gives a discarded value, which the next check
    // catches.
    const Json doc = Json::parse(document.constBegin(), document.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const Json* platforms = nullptr;
    const Json* entry = nullptr;
    if (!objectAt(doc, "platforms", platforms) || !platforms)
        return std::nullopt;
    if (!objectAt(*platforms, AppVersion::platform().toStdString(), entry) || !entry)
        return std::nullopt;

    JsonFields fields(*entry, "version entry");
    const double build = fields.number("build", 0);
    if (!fields.ok() || !std::isfinite(build))
        return std::nullopt;
    UpdateInfo info;
    // Clamped while still a double, because converting a value outside int's range is undefined.
    // 42.9 becomes 42 and 3e10 becomes 2147483647.
    info.build = int(std::clamp(std::trunc(build), double(std::numeric_limits<int>::min()),
                                double(std::numeric_limits<int>::max())));
    info.version = fields.textForm("version");
    // The build number decides and the version only breaks a tie. Over installed 1.9.9 build 41,
    // 1.10.0 build 41 is offered but 2.0.0 build 40 is not.
    const bool newer =
        info.build > installedBuild || (info.build == installedBuild && semverGreater(info.version, installedVersion));
    if (!newer)
        return std::nullopt;
    info.url = fields.textForm("url");
    if (info.url.isEmpty())
        return std::nullopt;
    info.mode = fields.textForm("mode", QStringLiteral("sideload"));
    info.notes = fields.textForm("notes");
    info.currentVersion = installedVersion;
    return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::check()
{
    // Always the built-in address: neither the build override nor the preference moves the offer.
    const QUrl url = enrichment_endpoint::address(enrichment_endpoint::builtInDefault(), u"/v1/version");
    if (url.isEmpty())
        co_return std::nullopt;

    HttpRequest req;
    req.url = url;
    req.deadline = kDeadline;
    req.maxBodyBytes = enrichment_endpoint::kMaxAnswerBytes;
    // The exchange also ends on the app's clock, which tests can move.
    auto watch = std::make_unique<QObject>();
    req.owner = watch.get();
    // The callback refers to watch in this coroutine's frame, so it must be cancelled before the
    // frame ends, which happens right after the await. Destroying watch, the request's owner, is
    // what ends the exchange.
    const quint64 timer = Clock::callAfter(kDeadline, watch.get(), [&watch] { watch.reset(); });
    auto exchange = HttpClient::send(std::move(req));
    const HttpResponse r = co_await exchange;
    Clock::cancel(timer);
    if (!r.ok() || r.status != 200)
        co_return std::nullopt;
    // JSON is UTF-8; a body declared in another charset is converted first.
    const QString charset = HttpResponse::charsetOf(r.contentType());
    const QByteArray body = charset.isEmpty() || charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0
                                ? r.body
                                : r.text().toUtf8();
    co_return offer(body, AppVersion::version(), AppVersion::buildNumber());
}

QCoro::Task<bool> UpdateService::isSkipped(int build)
{
    const qint64 skipped = Preferences::getInt(pref::kUpdateSkipBuild).value_or(pref::kUpdateSkipBuildDefault);
    // Skipping a build covers the older ones too: after skipping 41, builds 40 and 41 count as
    // skipped and 42 does not.
    co_return skipped >= build;
}

QCoro::Task<> UpdateService::skip(int build)
{
    Preferences::setInt(pref::kUpdateSkipBuild, build);
    co_return;
}

QCoro::Task<bool> UpdateService::launch(UpdateInfo info) { co_return UrlOpener::openExternal(info.url); }
