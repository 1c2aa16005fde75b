// Memory-pressure events on Linux, polled from the kernel's pressure and cgroup counters.
#pragma once

#include <QString>

#include <functional>
#include <optional>

// Two sources, read every few seconds: the pressure-stall figure "some avg10" of our cgroup's
// memory.pressure (else the system's /proc/pressure/memory), and the "high", "max" and "oom"
// counters of the cgroup's memory.events. Pressure is reported when avg10 rises to 10 % or more
// (again only after it fell below 5 %), and whenever one of those counters grows.
class MemoryPressure {
public:
    // Replaces the handler and starts polling (again).
    static void start(std::function<void()> onPressure);
    static void stop();

    // Tests point the sources at files of their own; empty paths are looked up as described.
    static void setSources(const QString& pressureFile, const QString& eventsFile);
    // Reads both sources once, as the timer does.
    static void poll();

    static std::optional<double> parseSomeAvg10(const QByteArray& text);
    static qint64 parseEventCount(const QByteArray& text); // high + max + oom
};
