#include "runtime_config.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/log_tags.h"
#include "base/preferences.h"
#include "readers/runtime_rules.h"
#include "services/enrichment/enrichment_endpoint.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kFreshMs = 6LL * 60 * 60 * 1000;
// 8 s to connect, then 12 s for the answer: the whole exchange ends within 20 s.
constexpr auto kConnectDeadline = 8s;
constexpr auto kExchangeDeadline = 20s;

using runtime_rules::NameRule;
static_assert(RuntimeConfig::kMatchLimit == runtime_rules::kMatchLimit);

// One document's rules; never changed once published, except for marking a rule spent.
struct RuleSet {
    explicit RuleSet(std::vector<NameRule> r) : rules(std::move(r)), spent(new std::atomic<bool>[rules.size()] {}) {}
    std::vector<NameRule> rules;
    std::unique_ptr<std::atomic<bool>[]> spent; // hit the match limit: skipped from then on
};

struct RuntimeState {
    std::atomic<std::shared_ptr<const RuleSet>> rules;
    std::atomic<int> version{0};
    // UI thread only.
    std::optional<Json> document;
    std::optional<qint64> lastFetchMs;
};

RuntimeState& state()
{
    static auto* s = new RuntimeState;
    return *s;
}

// cleanName may run off the UI thread; the log line is posted to it.
void logFromAnyThread(const QString& message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        AppLog::d(log_tag::kRuntime, message);
    else
        QMetaObject::invokeMethod(
            app, [message] { AppLog::d(log_tag::kRuntime, message); }, Qt::QueuedConnection);
}

// Keeps the document, then replaces the rules; a document of the wrong shape leaves them in force.
bool applyDocument(const Json& doc, QString& error)
{
    auto& s = state();
    s.document = doc;
    runtime_rules::Reading reading = runtime_rules::read(doc);
    s.version = reading.version;
    error = reading.error;
    if (!reading.rules)
        return false;
    for (const runtime_rules::SkippedRule& skipped : reading.skipped)
        AppLog::d(log_tag::kRuntime, QStringLiteral("skipping rule \"%1\": %2").arg(skipped.pattern, skipped.reason));
    s.rules.store(std::make_shared<const RuleSet>(std::move(*reading.rules)));
    return true;
}

// Every match of the rule replaced by its text as written ("$1" and "\1" stay as they are).
// False when the pattern hit the match limit; the text is then left as it was.
bool applyRule(const NameRule& rule, QString& text)
{
    QRegularExpressionMatchIterator it = rule.re.globalMatch(text);
    if (!it.hasNext())
        return it.isValid();
    QString out;
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += rule.replacement;
        last = m.capturedEnd();
    }
    if (!it.isValid())
        return false;
    out += QStringView(text).mid(last);
    text = std::move(out);
    return true;
}

QString describe(const HttpResponse& r)
{
    return r.errorText.isEmpty() ? QStringLiteral("request failed") : r.errorText;
}

} // namespace

QCoro::Task<bool> RuntimeConfig::load()
{
    auto& s = state();
    if (ready() && s.lastFetchMs && Clock::nowMs() - *s.lastFetchMs < kFreshMs)
        co_return true;

    // The preference first, then the built-in default.
    const QUrl url = enrichment_endpoint::address(enrichment_endpoint::preferredBase(), u"/v1/runtime");
    if (url.isEmpty())
        co_return false;

    HttpRequest req;
    req.url = url;
    req.connectDeadline = kConnectDeadline;
    req.deadline = kExchangeDeadline;
    req.maxBodyBytes = enrichment_endpoint::kMaxAnswerBytes;
    // The exchange also ends on the app's clock, which tests can move.
    auto watch = std::make_unique<QObject>();
    req.owner = watch.get();
    bool timedOut = false;
    const quint64 timer = Clock::callAfter(kExchangeDeadline, watch.get(), [&watch, &timedOut] {
        timedOut = true;
        watch.reset();
    });
    auto exchange = HttpClient::send(std::move(req));
    const HttpResponse r = co_await exchange;
    Clock::cancel(timer);

    if (!r.ok()) {
        AppLog::d(log_tag::kRuntime,
                  QStringLiteral("fetch failed: ") + (timedOut ? QStringLiteral("timed out") : describe(r)));
        co_return false;
    }
    if (r.status != 200) {
        AppLog::d(log_tag::kRuntime, QStringLiteral("document refused: %1").arg(r.status));
        co_return false;
    }
    const QString error = applyAnswer(r.body);
    if (!error.isEmpty()) {
        AppLog::d(log_tag::kRuntime, QStringLiteral("fetch failed: ") + error);
        co_return false;
    }
    s.lastFetchMs = Clock::nowMs();
    const auto current = s.rules.load();
    AppLog::d(log_tag::kRuntime,
              QStringLiteral("document v%1, %2 rules").arg(version()).arg(current ? current->rules.size() : 0));
    co_return ready();
}

QString RuntimeConfig::applyAnswer(const QByteArray& body)
{
    Json doc;
    QString error = runtime_rules::parseBody(body, doc);
    if (error.isEmpty())
        applyDocument(doc, error);
    return error;
}

QString RuntimeConfig::cleanName(const QString& name)
{
    const std::shared_ptr<const RuleSet> set = state().rules.load();
    if (!set || set->rules.empty())
        return name.trimmed();
    QString text = name;
    for (size_t i = 0; i < set->rules.size(); ++i) {
        if (set->spent[i].load(std::memory_order_relaxed))
            continue;
        if (!applyRule(set->rules[i], text) && !set->spent[i].exchange(true))
            logFromAnyThread(QStringLiteral("skipping rule \"%1\": match limit reached").arg(set->rules[i].pattern));
    }
    return text.trimmed();
}

bool RuntimeConfig::ready()
{
    const auto set = state().rules.load();
    return set && !set->rules.empty();
}

int RuntimeConfig::version() { return state().version.load(); }

void RuntimeConfig::resetForTests()
{
    auto& s = state();
    s.rules.store(nullptr);
    s.version = 0;
    s.document.reset();
    s.lastFetchMs.reset();
}
