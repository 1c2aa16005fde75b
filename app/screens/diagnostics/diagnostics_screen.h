// The connection diagnostics screen's state: the rows of the running or last run, whether a run
// is going on, and the report copied for support.
#pragma once

#include "models/xtream_config.h"
#include "services/diagnostics/diagnostics_service.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class DiagnosticsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The record under test: an XtreamConfig, or an object with "name", "server", "username" and
    // "password" as the stored record has them.
    Q_PROPERTY(QVariant config READ configValue WRITE setConfigValue NOTIFY configChanged)
    // One map per row: "name", "state" ("pass", "warn", "fail" or "running") and "detail".
    Q_PROPERTY(QVariantList checks READ checkList NOTIFY checksChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool showBanner READ showBanner NOTIFY checksChanged)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY checksChanged)

public:
    explicit DiagnosticsScreenState(QObject* parent = nullptr);
    ~DiagnosticsScreenState() override;

    Q_INVOKABLE void initState(); // the first run starts as the screen opens

    const XtreamConfig& config() const { return config_; }
    void setConfig(const XtreamConfig& config);
    QVariant configValue() const;
    void setConfigValue(const QVariant& value);

    const DiagChecks& checks() const { return checks_; }
    bool running() const { return running_; }
    QVariantList checkList() const;
    bool showBanner() const; // a finished run with a failed row
    bool canCopy() const { return !checks_.isEmpty(); }

    Q_INVOKABLE void runAgain(); // ignored while a run is going on
    Q_INVOKABLE void copyReport();

    static QString stateName(CheckState state);

Q_SIGNALS:
    void configChanged();
    void checksChanged();
    void runningChanged();

private:
    QCoro::Task<void> _run();
    void setRunning(bool running);

    XtreamConfig config_;
    DiagChecks checks_;
    bool running_ = false;
    quint64 generation_ = 0; // the run whose updates are shown
};
