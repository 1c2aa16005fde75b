// Quitting waits for the app's last writes (a playing title's history), but never for long: a
// closed window or SIGTERM asks the app first, and the process ends when it answers or the
// bound runs out.
#pragma once

#include "app_interface.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>

class OrderlyQuit : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBound{2000};

    OrderlyQuit(quendal::embedding::AppInterface* app, QWindow* window, std::chrono::milliseconds bound = kBound,
                QObject* parent = nullptr);

    void request(); // a second request changes nothing
    bool requested() const { return requested_; }

Q_SIGNALS:
    void finished(bool answered); // the event loop is told to quit; false when the bound ran out

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(bool answered);

    quendal::embedding::AppInterface* app_;
    QPointer<QWindow> window_;
    std::chrono::milliseconds bound_;
    bool requested_ = false;
    bool finished_ = false;
};
