// The top bar's recording pill: how many recordings run or wait, refreshed on every event of the
// download manager and every 5 s (a queued job taking a slot sends no event).
#pragma once

#include "base/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct DownloadProgress;

class RecordingIndicatorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
    Q_PROPERTY(int transferringCount READ transferringCount NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed) // "" while there is no job
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
public:
    explicit RecordingIndicatorState(QObject* parent = nullptr);
    ~RecordingIndicatorState() override;

    int activeCount() const { return active_; }
    int transferringCount() const { return transferring_; }
    QString label() const;
    bool spinning() const { return transferring_ > 0; }
    QString tooltip() const;

    Q_INVOKABLE void start(); // on screen: refresh, subscribe, tick every 5 s
    Q_INVOKABLE void stop();
    Q_INVOKABLE void refresh();
    void onProgress(const DownloadProgress& event);

Q_SIGNALS:
    void changed();

private:
    int active_ = 0;
    int transferring_ = 0;
    QString waiting_;
    ClockTimer timer_;
    QMetaObject::Connection subscription_;
};
