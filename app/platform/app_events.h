// Application-wide events that the app root observes; the platform layer raises them.
#pragma once

#include <QObject>

class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents* instance();

    // The system is short of memory: whoever watches the system's pressure calls this.
    void raiseMemoryPressure() { Q_EMIT memoryPressure(); }

Q_SIGNALS:
    void memoryPressure();

private:
    AppEvents() = default;
};
