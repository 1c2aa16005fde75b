/*
 * Runs the connection probes for the configured server and exposes their rows to QML as plain
 * maps. initState() and runAgain() both start _run() detached; it takes a new generation number,
 * and each batch from the service replaces checks_ only while that number is still current. The
 * getters compute from checks_ and running_ on demand, so a change to either must be followed by
 * its signal.
 */
#include "diagnostics_screen.h"

#include "base/detached.h"
#include "services/ui/ui_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSValue>
#include <QPointer>

DiagnosticsScreenState::DiagnosticsScreenState(QObject* parent) : QObject(parent) {}

DiagnosticsScreenState::~DiagnosticsScreenState() = default;

void DiagnosticsScreenState::initState() { async::detached(_run()); }

void DiagnosticsScreenState::setConfig(const XtreamConfig& config)
{
    if (config == config_)
        return;
    config_ = config;
    Q_EMIT configChanged();
}

QVariant DiagnosticsScreenState::configValue() const { return QVariant::fromValue(config_); }

// Takes an XtreamConfig as it is; a JavaScript object arrives wrapped in a QJSValue and is
// unwrapped to a map first. A missing key gives an empty string, and so does each field of a value
// that is no map.
void DiagnosticsScreenState::setConfigValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<XtreamConfig>()) {
        setConfig(value.value<XtreamConfig>());
        return;
    }
    const QVariant plain =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    const QVariantMap map = plain.toMap();
    XtreamConfig config;
    config.name = map.value(QStringLiteral("name")).toString();
    config.server = map.value(QStringLiteral("server")).toString();
    config.username = map.value(QStringLiteral("username")).toString();
    config.password = map.value(QStringLiteral("password")).toString();
    setConfig(config);
}

QString DiagnosticsScreenState::stateName(CheckState state)
{
    switch (state) {
    case CheckState::pass: return QStringLiteral("pass");
    case CheckState::warn: return QStringLiteral("warn");
    case CheckState::fail: return QStringLiteral("fail");
    case CheckState::running: break;
    }
    return QStringLiteral("running");
}

QVariantList DiagnosticsScreenState::checkList() const
{
    QVariantList out;
    for (const DiagCheckPtr& c : checks_)
        out.append(QVariantMap{{QStringLiteral("name"), c->name},
                               {QStringLiteral("state"), stateName(c->state)},
                               {QStringLiteral("detail"), c->detail}});
    return out;
}

bool DiagnosticsScreenState::showBanner() const
{
    return !running_ && std::any_of(checks_.begin(), checks_.end(),
                                    [](const DiagCheckPtr& c) { return c->state == CheckState::fail; });
}

void DiagnosticsScreenState::setRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    Q_EMIT runningChanged();
    Q_EMIT checksChanged(); // the banner waits for the end of the run
}

QCoro::Task<void> DiagnosticsScreenState::_run()
{
    const quint64 generation = ++generation_;
    // Cleared before setRunning(), whose checksChanged makes views read the list again.
    checks_.clear();
    setRunning(true);
    // setRunning() stays silent when a run is already on, so the cleared list is announced here
    // too.
    Q_EMIT checksChanged();

    // A screen closed during the run lets the probes finish; their updates go nowhere.
    QPointer<DiagnosticsScreenState> self(this);
    // A local of the coroutine, so it lives in the frame until the run ends, whether or not the
    // screen does.
    DiagnosticsService service(config_);
    co_await service.run([self, generation](DiagChecks checks) {
        if (!self || self->generation_ != generation)
            return;
        self->checks_ = std::move(checks);
        Q_EMIT self->checksChanged();
    });
    // A superseded run must not clear the flag that now belongs to the newer one.
    if (!self || self->generation_ != generation)
        co_return;
    self->setRunning(false);
}

void DiagnosticsScreenState::runAgain()
{
    if (!running_)
        async::detached(_run());
}

void DiagnosticsScreenState::copyReport()
{
    if (checks_.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(DiagnosticsService::report(checks_, config_));
    UiHost::instance()->snack(QStringLiteral("Report copied \u2014 paste it to support."), 4000);
}
