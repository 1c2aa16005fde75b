/*
 * Turns kernel memory readings into calls of one handler. start() stores the handler, polls at
 * once and leaves further polls to a timer; each poll compares the averaged pressure with two
 * thresholds and the event counters with their previous sum. The raised flag and that sum live in
 * a shared State and survive stop(), so a restart goes on from them.
 */
#include "memory_pressure.h"

#include "base/clock.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr double kRaiseAt = 10.0;
// The gap between the thresholds keeps a wavering figure quiet: 11, 8, 12 reports once, while 11,
// 4, 12 reports twice.
constexpr double kRearmBelow = 5.0;
constexpr auto kInterval = std::chrono::seconds(5);

struct State {
    std::function<void()> handler;
    ClockTimer* timer = nullptr;
    QString pressureFile;
    QString eventsFile;
    bool raised = false;
    // Empty until the first reading, so events from before it are not taken for growth.
    std::optional<qint64> lastEvents;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Our own cgroup (v2: the "0::/path" line), where the counters of our limit live.
QString cgroupDir()
{
    const auto text = readAll(QStringLiteral("/proc/self/cgroup"));
    if (!text)
        return {};
    for (const QByteArray& line : text->split('\n')) {
        // Dropping the three-character prefix turns "0::/user.slice/app.scope" into
        // "/sys/fs/cgroup/user.slice/app.scope".
        if (line.startsWith("0::"))
            return QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)).trimmed();
    }
    return {};
}

void findSources(State& s)
{
    const QString dir = cgroupDir();
    // A path once set is kept. Without a cgroup line the system-wide file serves, and the events
    // path stays empty and is looked for again at the next poll.
    if (s.pressureFile.isEmpty()) {
        const QString own = dir + QStringLiteral("/memory.pressure");
        s.pressureFile = !dir.isEmpty() && QFile::exists(own) ? own : QStringLiteral("/proc/pressure/memory");
    }
    if (s.eventsFile.isEmpty() && !dir.isEmpty())
        s.eventsFile = dir + QStringLiteral("/memory.events");
}

} // namespace

std::optional<double> MemoryPressure::parseSomeAvg10(const QByteArray& text)
{
    // Multiline mode lets ^ match at each line start; "some avg10=12.34 avg60=3.00" yields 12.34,
    // and a "full" line is passed over.
    static const QRegularExpression re(QStringLiteral("^some\\s.*\\bavg10=([0-9.]+)"),
                                       QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

qint64 MemoryPressure::parseEventCount(const QByteArray& text)
{
    qint64 total = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // Names must match whole: "high 4", "max 2", "oom 1" and "oom_kill 1" add up to 7, not 8.
        if (parts.size() == 2 && (parts[0] == "high" || parts[0] == "max" || parts[0] == "oom"))
            total += parts[1].toLongLong();
    }
    return total;
}

void MemoryPressure::setSources(const QString& pressureFile, const QString& eventsFile)
{
    auto& s = state();
    s.pressureFile = pressureFile;
    s.eventsFile = eventsFile;
    // The flag and the count belong to the old files; kept, they could hide or fake an event in
    // the new ones.
    s.raised = false;
    s.lastEvents.reset();
}

void MemoryPressure::poll()
{
    auto& s = state();
    findSources(s);
    bool pressure = false;
    if (const auto text = readAll(s.pressureFile)) {
        if (const auto avg = parseSomeAvg10(*text)) {
            if (!s.raised && *avg >= kRaiseAt)
                pressure = s.raised = true;
            else if (s.raised && *avg < kRearmBelow)
                s.raised = false;
        }
    }
    if (const auto text = readAll(s.eventsFile)) {
        const qint64 count = parseEventCount(*text);
        // Growth counts even while raised is set: sums of 7, 7, 9 report at the third reading.
        if (s.lastEvents && count > *s.lastEvents)
            pressure = true;
        s.lastEvents = count;
    }
    // One call at most per poll, even when both sources fired.
    if (pressure && s.handler)
        s.handler();
}

// The handler can run before this returns, if avg10 already stands at 10 or more and raised is not
// set.
void MemoryPressure::start(std::function<void()> onPressure)
{
    auto& s = state();
    s.handler = std::move(onPressure);
    if (!s.timer) {
        s.timer = new ClockTimer;
        QObject::connect(s.timer, &ClockTimer::timeout, [] { poll(); });
    }
    poll(); // the first reading is the baseline of the counters
    s.timer->start(kInterval);
}

void MemoryPressure::stop()
{
    auto& s = state();
    if (s.timer)
        s.timer->stop();
    s.handler = nullptr;
}
