#include "runtime_config.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/json_depth.h"
#include "base/preferences.h"
#include "platform/ecma_regex.h"
#include "services/enrichment/enrichment_endpoint.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringDecoder>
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

const QString kTag = QStringLiteral("runtime");
constexpr qint64 kFreshMs = 6LL * 60 * 60 * 1000;
// 8 s to connect, then 12 s for the answer: the whole exchange ends within 20 s.
constexpr auto kConnectDeadline = 8s;
constexpr auto kExchangeDeadline = 20s;

struct NameRule {
    QString pattern; // as the document wrote it, for the log
    QRegularExpression re;
    QString replacement;
};

// One document's rules; never changed once published, except for marking a rule spent.
struct RuleSet {
    explicit RuleSet(std::vector<NameRule> r) : rules(std::move(r)), spent(new std::atomic<bool>[rules.size()]{}) {}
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
        AppLog::d(kTag, message);
    else
        QMetaObject::invokeMethod(app, [message] { AppLog::d(kTag, message); }, Qt::QueuedConnection);
}

// "p", "f" and "r" of another JSON type are read through their JSON text; null counts as absent.
QString textOf(const Json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

std::optional<int> versionOf(const Json& doc, QString& error)
{
    const auto it = doc.find("version");
    if (it == doc.end() || it->is_null())
        return 0;
    if (!it->is_number()) {
        error = QStringLiteral("\"version\" is not a number");
        return std::nullopt;
    }
    const double v = it->get<double>(); // a fraction is truncated, a huge value clamped
    return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

std::optional<NameRule> compileRule(const Json& item)
{
    if (!item.is_object())
        return std::nullopt;
    const QString pattern = textOf(item, "p");
    if (pattern.isEmpty())
        return std::nullopt;
    QString error;
    QRegularExpression re;
    if (pattern.startsWith(QLatin1String("(*"))) {
        error = QStringLiteral("engine settings are not allowed"); // they could lift the match limit
    } else {
        const bool ignoreCase = textOf(item, "f").contains(QLatin1Char('i'));
        re = ecma_regex::compile(QStringLiteral("(*LIMIT_MATCH=%1)").arg(RuntimeConfig::kMatchLimit) + ecma_regex::translate(pattern),
                                 ignoreCase);
        if (!re.isValid())
            error = re.errorString();
    }
    if (!error.isEmpty()) {
        AppLog::d(kTag, QStringLiteral("skipping rule \"%1\": %2").arg(pattern, error));
        return std::nullopt;
    }
    return NameRule{pattern, std::move(re), textOf(item, "r")};
}

// Keeps the document, then replaces the rules; a document of the wrong shape leaves them in force.
bool applyDocument(const Json& doc, QString& error)
{
    auto& s = state();
    s.document = doc;
    const std::optional<int> version = versionOf(doc, error);
    s.version = version.value_or(0);
    if (!version)
        return false;

    static const Json kEmpty = Json::array();
    const Json* list = &kEmpty;
    if (const auto cat = doc.find("catalog"); cat != doc.end() && !cat->is_null()) {
        if (!cat->is_object()) {
            error = QStringLiteral("\"catalog\" is not an object");
            return false;
        }
        if (const auto nr = cat->find("name_rules"); nr != cat->end() && !nr->is_null()) {
            if (!nr->is_array()) {
                error = QStringLiteral("\"name_rules\" is not an array");
                return false;
            }
            list = &*nr;
        }
    }

    std::vector<NameRule> rules;
    for (const Json& item : *list)
        if (auto rule = compileRule(item))
            rules.push_back(std::move(*rule));
    s.rules.store(std::make_shared<const RuleSet>(std::move(rules)));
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

QString describe(const HttpResponse& r) { return r.errorText.isEmpty() ? QStringLiteral("request failed") : r.errorText; }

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
        AppLog::d(kTag, QStringLiteral("fetch failed: ") + (timedOut ? QStringLiteral("timed out") : describe(r)));
        co_return false;
    }
    if (r.status != 200) {
        AppLog::d(kTag, QStringLiteral("document refused: %1").arg(r.status));
        co_return false;
    }
    const QString error = _applyAnswer(r.body);
    if (!error.isEmpty()) {
        AppLog::d(kTag, QStringLiteral("fetch failed: ") + error);
        co_return false;
    }
    s.lastFetchMs = Clock::nowMs();
    const auto current = s.rules.load();
    AppLog::d(kTag, QStringLiteral("document v%1, %2 rules").arg(version()).arg(current ? current->rules.size() : 0));
    co_return ready();
}

QString RuntimeConfig::_applyAnswer(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(body); // decoding happens on conversion to QString
    Q_UNUSED(decoded);
    if (utf8.hasError())
        return QStringLiteral("the answer is not valid UTF-8");
    if (json_depth::exceeds(std::string_view(body.constData(), size_t(body.size()))))
        return QStringLiteral("the document is nested too deeply");
    const Json doc = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    QString error;
    if (doc.is_discarded())
        error = QStringLiteral("the answer is not JSON");
    else if (!doc.is_object())
        error = QStringLiteral("the document is not a JSON object");
    else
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
